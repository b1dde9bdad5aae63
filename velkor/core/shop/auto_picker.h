#pragma once

// The shop scanning loop: a thread that captures and recognises the five shop slots through the
// OCR engine, publishes the slots that show a target hero and, with auto-pick on, clicks them.
// Normally one scan a second; for two seconds after the reroll key or a change of the shop, one
// every 200 ms; 40 ms after a scan that found a slot still changing (a card drawing in), which
// reads as nothing until its picture has settled.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QLoggingCategory>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include "velkor/core/shop/ocr_engine.h"
#include "velkor/core/shop/region_config.h"
#include "velkor/core/shop/shop_match.h"

namespace velkor {

Q_DECLARE_LOGGING_CATEGORY(lc_picker)

// The loop's timing in seconds, from the BOT table (milliseconds there).
struct PickerTiming {
    double default_scan_interval;
    double normal_poll_interval;
    double fast_poll_interval;
    double fast_scan_hold;
    int shop_change_fast_slot_count;  // never below 1
    double click_delay;
};
const PickerTiming &picker_timing();

class AutoPicker : public QThread {
    Q_OBJECT
public:
    // Performs one click at (x, y) in the coordinates of synthetic mouse input.
    using ClickFunction = std::function<void(int x, int y)>;
    // Seconds of a monotonic clock.
    using Clock = std::function<double()>;

    static AutoPicker &instance();

    // A picker of its own over `engine` (tests); the program uses instance().
    explicit AutoPicker(OCREngine &engine, QObject *parent = nullptr);
    OCREngine &engine() const { return _ocr; }
    ~AutoPicker() override;

    void set_region_config(std::optional<RegionConfig> config);
    void set_pick_list(const QSet<QString> &hero_ids);
    QSet<QString> pick_list() const;
    bool is_loading() const;
    bool is_pick_enabled() const;
    void notify_roll_key_pressed();
    void start_picking();
    void stop_picking();
    void ensure_scanning();
    void stop_scanning();

    // Replaces the system click (tests observe clicks through it).
    void set_click_function(ClickFunction click);
    // True where a buy really clicks: on Windows, or with a click function of its own.
    bool clicks_for_real() const;
    // Replaces the monotonic clock used for the fast-scan window.
    void set_clock(Clock clock);

signals:
    // No usable shop calibration: auto-pick is refused and the scan finds nothing until one is set.
    void region_missing();
    void hero_picked(const QString &hero_id);
    void loading_changed(bool loading);
    void pick_enabled_changed(bool enabled);
    void shop_matches_changed(const velkor::ShopMatches &matches);

protected:
    void run() override;

private:
    // Tests drive the loop one scan at a time and read its pace.
    friend class AutoPickerTestPeer;

    // One scan: capture, recognise, publish the matches and, with auto-pick on, buy them.
    void _tick();
    void _set_loading_state(bool value);
    double _current_poll_interval() const;
    void _refresh_fast_scan_window();
    void _maybe_accelerate_from_shop_change(const std::vector<SlotDetail> &details);
    void _emit_mode_status();
    void _log_ocr_results(const std::vector<SlotDetail> &details, const QSet<QString> &pick_set) const;
    void _click_slot(const RegionConfig &config, int slot_idx);
    void _perform_click(int x, int y);
    bool _has_click_function() const;  // a click function replaces the system's clicks
    void _report_region_missing();
    bool _ensure_ocr_loaded();
    double _now() const;
    // Sleeps up to `seconds`; returns early only when scanning is being stopped.
    void _sleep(double seconds);

    std::atomic<bool> _running{false};
    mutable QMutex _mutex;
    QSet<QString> _pick_set;
    std::shared_ptr<const RegionConfig> _config;
    OCREngine &_ocr;
    bool _loading = false;
    bool _pick_enabled = false;
    double _last_roll_at = 0.0;
    bool _has_seen_shop_frame = false;
    bool _last_scan_settling = false;  // scanning thread only: a slot of the last scan was still changing
    int _settling_scans = 0;           // scanning thread only: scans in a row with such a slot

    ClickFunction _click;  // guarded by _mutex
    Clock _clock;          // set before scanning starts
    QMutex _sleep_mutex;
    QWaitCondition _wake;

    static std::atomic<bool> _platform_warned;
};

}  // namespace velkor
