#pragma once

// The window's wiring to the shop: the scanner (AutoPicker), the shop overlay it feeds, the
// calibrated regions, the global auto-pick and reroll keys, and the calibration and its preview.

#include <memory>
#include <optional>

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include "velkor/core/base/json_io.h"
#include "velkor/core/data/comp_model.h"
#include "velkor/core/shop/region_config.h"
#include "velkor/ui/widgets/status_kind.h"

namespace velkor {

class AutoPicker;
class GlobalHotkeyManager;
class ShopIndicatorOverlay;

// Where the shop wiring stands: no usable regions yet, scanning with auto-pick off, or picking.
enum class ShopState { Uncalibrated, Watching, Picking };

class ShopController : public QObject {
    Q_OBJECT
public:
    // Shown once per window when auto-pick is switched on where a buy only marks the hero; it goes
    // when auto-pick goes off.
    static const QString NO_CLICKS_NOTICE;
    static const QString NOT_CALIBRATED;
    static const QString NO_TARGETS;

    // Reads the stored regions; start() applies them.
    ShopController(AutoPicker &picker, GlobalHotkeyManager &hotkeys, QObject *parent = nullptr);
    // The hotkey manager outlives the controller: a key press already on its way must not reach
    // a deleted controller.
    ~ShopController() override;

    ShopState state() const;
    bool region_ready() const { return _region_ready; }
    bool auto_pick_enabled() const { return _auto_pick_enabled; }
    bool clicks_for_real() const;
    const std::optional<RegionConfig> &region_config() const { return _region_config; }
    AutoPicker &picker() const { return _picker; }
    GlobalHotkeyManager &hotkeys() const { return _hotkeys; }
    ShopIndicatorOverlay &overlay() const { return *_overlay; }

    // Connects the picker and starts scanning with the stored regions; asks for the calibration
    // when there are none.
    void start();
    // Registers the auto-pick key and the reroll key and starts listening.
    void bind_keys(const QString &auto_pick_key);
    void rebind_auto_pick_key(const QString &old_key, const QString &new_key);
    // The playable heroes the recognition knows: their display names (the key where a unit has
    // none) and, where the data gives one, their cost, which a matched card is checked against
    // before a buy. Units without a key are left out; no units change nothing.
    void set_hero_names(const UnitMap &units);
    // The data load has ended (with or without data): a recognition without names says so now.
    void data_load_ended();
    // The heroes to look for and to buy.
    void set_targets(const QStringList &keys);
    // No targets: picking stops and the overlay's marks go.
    void clear_targets();
    // Switches auto-pick on (when calibrated and with targets) or off; the state changes when the
    // picker reports back.
    void toggle_auto_pick();
    // The calibration overlay, then the new regions in use (on the offscreen platform, a fixed
    // configuration that is never written).
    void calibrate();
    // The same overlay, starting by finding the shop on the screen ("自动识别商店"): the found
    // areas wait for the user's Enter; without a shop the manual marking follows.
    void calibrate_automatically();
    void preview();
    // On close: no keys, no scanning (bounded wait), no overlay.
    void stop();

    // Five slots in a 640 x 360 screen, used instead of the selector on the offscreen platform.
    static RegionConfig offscreen_region_config();

signals:
    void state_changed(velkor::ShopState state);
    void loading_changed(bool loading);
    void status_requested(const QString &text, velkor::StatusKind kind);
    // A warning that stays on the status line while heroes are marked (NO_CLICKS_NOTICE).
    void notice_requested(const QString &text);
    // The notice no longer holds (auto-pick went off): it goes if it is still shown.
    void notice_withdrawn(const QString &text);
    void status_cleared();
    // A target was bought (a real click); marked only where clicks are not real.
    void hero_bought(const QString &hero_key);
    void hero_marked(const QString &hero_key);

private:
    void _calibrate(bool automatic);
    void _apply_region_config(const RegionConfig &config);
    void _set_auto_pick_enabled(bool enabled);  // only from the picker's own report
    void _hero_picked(const QString &hero_key);
    void _roll_key_pressed();
    void _busy(const QString &text) { emit status_requested(text, StatusKind::Busy); }

    AutoPicker &_picker;
    GlobalHotkeyManager &_hotkeys;
    std::unique_ptr<ShopIndicatorOverlay> _overlay;
    std::optional<RegionConfig> _region_config;
    bool _region_ready = false;
    bool _auto_pick_enabled = false;
    bool _no_click_notice_shown = false;
    QSet<QString> _targets;
};

}  // namespace velkor
