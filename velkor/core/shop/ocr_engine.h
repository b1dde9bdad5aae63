#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <QLoggingCategory>
#include <QRect>
#include <QString>
#include <QStringList>

#include "velkor/core/shop/hero_matcher.h"
#include "velkor/core/shop/region_config.h"
#include "velkor/core/base/json_io.h"
#include "velkor/core/shop/desktop_screens.h"
#include "velkor/platform/pixel_image.h"
#include "velkor/platform/screen_capture.h"
#include "velkor/core/shop/qt_text_recognizer.h"

namespace velkor {

Q_DECLARE_LOGGING_CATEGORY(lcOcr)

// The result of one shop slot in one scan. Times are milliseconds.
struct SlotDetail {
    std::optional<QString> hero_id;  // absent when nothing matched
    double score = 0.0;              // max(match score, recogniser confidence)
    QString raw_text;                // trimmed; empty when nothing was read
    QStringList text_parts;          // { raw_text } or empty
    double elapsed_ms = 0.0;         // preprocess + infer + match + screenshot
    double preprocess_ms = 0.0;
    double infer_ms = 0.0;
    double match_ms = 0.0;
    double screenshot_ms = 0.0;
    bool cache_hit = false;   // reused from the previous scan, picture unchanged
    double confidence = 0.0;  // the recogniser's own confidence for raw_text
    bool settling = false;    // the picture was still changing (cards drawing in): not read yet
    int shown_cost = 0;       // the cost digit the card shows beside its coin; 0 when not seen
};

// Hero id → the gold a card of that hero costs (1 to 5), where the data gives it.
using HeroCostTable = std::map<QString, int>;

// A 12 × 48 grey thumbnail used to notice that a slot's picture changed.
struct SlotThumb {
    static constexpr int ROWS = 12;
    static constexpr int COLUMNS = 48;
    std::array<std::uint8_t, ROWS * COLUMNS> values{};
    bool operator==(const SlotThumb &) const = default;
};

// Turns the calibrated shop regions into one recognition result per slot: one grab of all name
// areas per scan, per-slot change detection by thumbnail, one recogniser batch for the changed
// slots, and matching against the current set's hero names. Captures and recognises on the
// scanning thread only; `set_hero_names` may be called from any thread.
class OCREngine {
public:
    // How the engine reaches the recogniser and the screen; tests replace either.
    struct Dependencies {
        // Builds a recogniser for the calling thread from the engine's recogniser options.
        std::function<std::unique_ptr<LineRecognizer>(const TextRecognizerOptions &)> make_recognizer;
        // Opens a capture handle for the calling thread.
        std::function<std::unique_ptr<ScreenCapture>()> open_capture;
    };
    // The real components: the ONNX Runtime recogniser and the system's capture facility.
    static Dependencies system_dependencies();

    static OCREngine &instance();

    // An engine of its own (tools and tests); the program uses instance().
    explicit OCREngine(std::optional<Dependencies> deps = std::nullopt);
    ~OCREngine();
    OCREngine(const OCREngine &) = delete;
    OCREngine &operator=(const OCREngine &) = delete;

    // Makes the engine ready; idempotent. Throws UserError ("缺少依赖: …" for a missing component,
    // or the reading error of entity_units.json). The recogniser is built on first use.
    void load();
    bool is_loaded() const;

    // Replaces the name table as a whole when the input names at least one hero (entries without
    // an id are left out, an empty name reads as the id); the same names keep the table.
    void set_hero_names(const HeroNameTable &names);
    std::shared_ptr<const HeroNameTable> hero_names() const;
    // A slot that reads as a hero of a known cost while its card shows another cost beside the
    // coin reads as no hero: a look-alike name then needs a second, independent mistake.
    void set_hero_costs(const HeroCostTable &costs);
    std::shared_ptr<const HeroCostTable> hero_costs() const;
    // Called once the program's data load has ended: the names arrive with the data, so only
    // now is an empty table (no names in the data, no entity_units.json) worth a warning, once.
    // Returns whether it warned.
    bool warn_if_no_hero_names();

    // Grabs in the capture facility's coordinates; images are blue, green, red.
    PixelImage screenshot_region(const QRect &rect);
    std::vector<PixelImage> screenshot_regions(const std::vector<QRect> &rects);

    std::vector<QRect> resolve_native_ocr_rects(const RegionConfig &config);
    std::vector<QPoint> resolve_native_slot_points(const RegionConfig &config);

    // One detail per rectangle, in order: capture, change detection, recognition, matching.
    std::vector<SlotDetail> recognize_all_details(const std::vector<QRect> &ocr_rects);

    // The steps below work on given pictures, so tools and tests can feed files instead of the
    // screen. Images are blue, green, red.
    //
    // Every picture read afresh, without the slot cache.
    std::vector<SlotDetail> _recognize_images_detail(const std::vector<PixelImage> &images);
    HeroMatch _match_hero(const QString &text) const;
    // The recogniser's options: the model files and the thread counts read at construction.
    TextRecognizerOptions _build_rec_config() const;

    int ort_intra_threads() const { return _ort_intra_threads; }
    int ort_inter_threads() const { return _ort_inter_threads; }

    static constexpr double THUMB_DIFF_THRESHOLD = 6.0;
    // A thumbnail samples a slot every three pixels or so and averages its change over the whole
    // slot: a small name (11 px on a laptop screen) appearing on an empty strip, or its last stroke
    // drawing in, moves it too little. So a slot has also changed when more than
    // CHANGED_PIXELS_ALLOWED of its pixels differ in grey by more than PIXEL_DIFF_THRESHOLD.
    static constexpr int PIXEL_DIFF_THRESHOLD = 40;
    static constexpr int CHANGED_PIXELS_ALLOWED = 2;
    // Two captures of a slot show the same picture when their thumbnails differ by less than this
    // mean grey difference and their pixels do not differ (see _pixels_differ).
    static constexpr double SETTLE_DIFF_THRESHOLD = 1.5;
    // The least time between the two captures that show a slot has settled: two or more frames of
    // a card animation at 60 frames a second.
    static constexpr int SETTLE_MS = 40;

private:
    // Tests check the thumbnails of the slot cache and the thread-count variables.
    friend class OCREngineTestPeer;

    struct Runtime {
        std::unique_ptr<LineRecognizer> recognizer;
        std::unique_ptr<ScreenCapture> capture;
    };
    struct SlotCacheEntry {
        std::optional<SlotThumb> thumb;  // of the latest capture
        PixelImage picture;              // the latest capture itself
        std::chrono::steady_clock::time_point thumb_at;
        std::optional<SlotDetail> detail;  // absent while the slot settles
    };

private:
    // A changed slot is read only once its picture has settled: the same in two captures at least
    // SETTLE_MS apart, so a name caught halfway through drawing in is never matched. `recapture`
    // takes the same areas again after that pause; without it (pictures from files) the given
    // pictures count as settled.
    using Recapture = std::function<std::vector<PixelImage>()>;
    std::vector<SlotDetail> _recognize_images_detail_with_cache(const std::vector<PixelImage> &images,
                                                                const Recapture &recapture = {});
    QRect _resolve_windows_native_target_rect(const RegionConfig &config);
    static SlotThumb _make_thumb(const PixelImage &image);
    static double _thumb_diff(const SlotThumb &previous, const SlotThumb &current);
    static bool _pixels_differ(const PixelImage &previous, const PixelImage &current);
    static int _env_int(const char *name, int fallback);
    void _lazy_import();
    void _load_hero_names();
    Runtime &_get_worker_runtime();
    ScreenCapture &_capture();
    LineRecognizer &_recognizer();
    std::vector<RecognizedLine> _recognize_batch(const std::vector<PixelImage> &images, Runtime &runtime,
                                                 bool names_expected = true);
    // The hero a recognised line names, with the recogniser's text and confidence.
    SlotDetail _detail_from_line(const RecognizedLine &line) const;
    // Clears the hero of every detail whose card shows a cost other than its hero's.
    void _check_costs(std::vector<SlotDetail> &details, const std::vector<std::optional<PixelImage>> &cost_areas);
    static PixelImage _preprocess(const PixelImage &image);
    void _ensure_slot_cache(std::size_t count);

    std::optional<Dependencies> _deps;
    mutable std::mutex _names_mutex;
    std::atomic<bool> _missing_names_warned{false};
    std::shared_ptr<const HeroNameTable> _hero_names;
    std::shared_ptr<const HeroCostTable> _hero_costs;
    // Set by the scanning thread, read by the interface thread.
    std::atomic<bool> _loaded = false;
    std::uint64_t _serial = 0;  // keys this engine's runtimes in each thread's storage
    QString _model_root_dir;
    QString _model_path;
    QString _fast_model_path;
    QString _keys_path;
    int _ort_intra_threads = 1;
    int _ort_inter_threads = 1;
    std::vector<SlotCacheEntry> _slot_cache;
    // The name table the cached readings were made with: readings and matches both depend on it.
    std::shared_ptr<const HeroNameTable> _slot_cache_names;
};

// The capture crop of one rectangle out of a grab of their bounding box: offsets and sizes scaled
// by the grab's pixels per requested pixel and clamped to the grab.
struct CropBox {
    int x = 0, y = 0, x2 = 0, y2 = 0;  // columns x … x2 − 1, rows y … y2 − 1
    bool operator==(const CropBox &) const = default;
};
QRect bounding_capture_rect(const std::vector<QRect> &rects);
std::vector<CropBox> capture_crop_boxes(const std::vector<QRect> &rects, const QRect &bounds, int grab_width,
                                        int grab_height);

// The device-pixel rectangle of the monitor that corresponds to the calibration screen: screens
// and monitors are both sorted by position and size and paired by rank; without a monitor at the
// chosen rank, the screen's geometry times its device pixel ratio.
QRect native_target_rect(const QString &screen_name, const QRect &logical_target,
                         const std::vector<ScreenInfo> &screens, const std::vector<MonitorRect> &monitors);

}  // namespace velkor
