/*
 * Turns captured shop slots into hero readings. Screen rectangles are mapped to native pixels,
 * grabbed together in one capture and cut into blue, green, red crops. Each slot's crop is
 * compared with the one kept from the previous call, so only changed slots go to the line
 * recogniser, and a second capture taken SETTLE_MS later decides whether a fresh reading is kept.
 * Each name strip is split at its coin, and the name part is read and matched against the hero
 * name table. The cost digits are then read and checked against the cost table. Each thread keeps
 * its own recogniser and capture, keyed by engine serial, while the name and cost tables are
 * shared snapshots guarded by one mutex.
 */
#include "velkor/core/shop/ocr_engine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <tuple>
#include <unordered_map>

#include <QDir>
#include <QFileInfo>

#include "velkor/core/base/config.h"
#include "velkor/core/base/user_error.h"
#include "velkor/core/shop/name_strip.h"

namespace velkor {

Q_LOGGING_CATEGORY(lcOcr, "velkor.ocr", QtWarningMsg)

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

const char *MODEL_FILE_NAME = "ch_PP-OCRv4_rec_mobile.onnx";
// The 8-bit copy of the model that scripts/build makes; it reads first when present.
const char *FAST_MODEL_FILE_NAME = "ch_PP-OCRv4_rec_mobile_int8.onnx";
const char *KEYS_FILE_NAME = "ppocr_keys_v1.txt";
const QString INSTALL_ADVICE = QStringLiteral("请重新安装 Velkor 以补全运行组件。");

// The crop (columns x … x2 − 1, rows y … y2 − 1) of a blue, green, red, alpha grab as blue,
// green, red.
PixelImage crop_bgr(const CapturedFrame &frame, const CropBox &box) {
    // Reversed or empty boxes give a 0×0 image. A non-empty box must lie inside the frame, because
    // rows are read without bounds checks; capture_crop_boxes keeps x2 and y2 within the grab.
    const int w = std::max(0, box.x2 - box.x), h = std::max(0, box.y2 - box.y);
    if (w == 0 || h == 0) return PixelImage(0, 0, 3);
    PixelImage out(w, h, 3);
    for (int y = 0; y < h; ++y) {
        // Each frame row holds width·4 bytes, so the pixel at (box.x, box.y + y) starts at that
        // row's offset plus box.x·4. Copying three of every four bytes drops the alpha.
        const std::uint8_t *in = frame.bgra.data() + (std::size_t(box.y + y) * frame.width + box.x) * 4;
        std::uint8_t *row = out.row(y);
        for (int x = 0; x < w; ++x) {
            row[3 * x] = in[4 * x];
            row[3 * x + 1] = in[4 * x + 1];
            row[3 * x + 2] = in[4 * x + 2];
        }
    }
    return out;
}

// Cost digit areas of equal height side by side, each followed by a gap of its own background (its
// first column) of a third of the line's height; nothing when the heights differ.
std::optional<PixelImage> digits_side_by_side(const std::vector<PixelImage> &digits) {
    // The first digit sets the height and channel count that every other digit must match; callers
    // pass at least two digits, so front() always exists. For example, a height of 15 gives a gap
    // of 5 columns, and a height of 4 gives the minimum of 2.
    const int h = digits.front().height, c = digits.front().channels, gap = std::max(2, h / 3);
    int width = 0;
    for (const PixelImage &d : digits) {
        if (d.height != h || d.channels != c || d.width <= 0) return std::nullopt;
        width += d.width + gap;
    }
    PixelImage row(width, h, c);
    int x0 = 0;
    for (const PixelImage &d : digits) {
        for (int y = 0; y < h; ++y) {
            std::copy_n(d.row(y), std::size_t(d.width) * c, row.row(y) + std::size_t(x0) * c);
            // The gap repeats the digit's first pixel on each row, so it matches the card
            // background instead of showing a foreign colour that the model might read as a mark.
            for (int x = 0; x < gap; ++x) std::copy_n(d.row(y), c, row.row(y) + std::size_t(x0 + d.width + x) * c);
        }
        x0 += d.width + gap;
    }
    return row;
}

// Builds the name table from the entries of a JSON object, keyed by hero id. A non-object document
// gives an empty table.
HeroNameTable table_from_units(const Json &units, bool skip_empty_ids) {
    HeroNameTable table;
    if (!units.is_object()) return table;
    for (auto it = units.begin(); it != units.end(); ++it) {
        const QString id = qstr(it.key());
        if (id.isEmpty() && skip_empty_ids) continue;
        QString name = it.value().is_object() ? json_text(it.value(), "name") : QString();
        // An entry with no "name" text, or one that is not an object, falls back to showing its
        // id, so every row has a non-empty name whenever its id is non-empty.
        table.emplace_back(id, name.isEmpty() ? id : name);
    }
    return table;
}

}  // namespace

// The production factories, installed by _lazy_import only after the runtime and capture backends
// have been checked; an engine built with injected dependencies never uses them.
OCREngine::Dependencies OCREngine::system_dependencies() {
    Dependencies deps;
    deps.make_recognizer = [](const TextRecognizerOptions &options) -> std::unique_ptr<LineRecognizer> {
        return std::make_unique<QtTextRecognizer>(options);
    };
    deps.open_capture = [] { return open_screen_capture(); };
    return deps;
}

// A function-local static, created on the first call and shared by every caller afterwards.
OCREngine &OCREngine::instance() {
    static OCREngine engine;
    return engine;
}

namespace {

// Starts at 1 and is only ever incremented, so each engine gets a serial that is distinct for the
// life of the process.
std::atomic<std::uint64_t> next_engine_serial{1};

// Each thread's recognition runtimes, one per engine, released when the thread ends. Engines are
// told apart by a serial number that is never reused, so a new engine never finds an old one's.
template <typename Runtime>
std::unordered_map<std::uint64_t, std::unique_ptr<Runtime>> &thread_runtimes() {
    thread_local std::unordered_map<std::uint64_t, std::unique_ptr<Runtime>> runtimes;
    return runtimes;
}

}  // namespace

// Building the engine touches no model or capture: the paths are only computed here, and loading
// waits for load() or for the first use on a worker thread.
OCREngine::OCREngine(std::optional<Dependencies> deps)
    : _deps(std::move(deps)),
      _hero_names(std::make_shared<const HeroNameTable>()),
      _hero_costs(std::make_shared<const HeroCostTable>()),
      _serial(next_engine_serial++) {
    _model_root_dir = QDir(config().app_data_dir).filePath(QStringLiteral("models"));
    const QDir models(QDir(config().resource_root).filePath(QStringLiteral("models")));
    _model_path = models.filePath(QString::fromLatin1(MODEL_FILE_NAME));
    _fast_model_path = models.filePath(QString::fromLatin1(FAST_MODEL_FILE_NAME));
    _keys_path = models.filePath(QString::fromLatin1(KEYS_FILE_NAME));
    // A missing or unparsable environment value leaves one runtime thread of each kind.
    _ort_intra_threads = _env_int("VELKOR_OCR_ORT_INTRA_THREADS", 1);
    _ort_inter_threads = _env_int("VELKOR_OCR_ORT_INTER_THREADS", 1);
}

// thread_runtimes() is thread-local, so this erases only the destroying thread's entry; entries
// that other threads made for this serial go when those threads end.
OCREngine::~OCREngine() { thread_runtimes<Runtime>().erase(_serial); }

// An unset or empty variable returns the fallback silently. A value that does not parse as a
// base-10 integer after trimming logs a warning and also returns the fallback.
int OCREngine::_env_int(const char *name, int fallback) {
    const QByteArray raw = qgetenv(name);
    if (raw.isEmpty()) return fallback;
    const QString value = QString::fromLocal8Bit(raw);
    const QString text = value.trimmed();
    bool ok = false;
    const int parsed = text.toInt(&ok, 10);
    // toInt also accepts forms such as "0x1f" only with base 0; base 10 keeps to digits and a sign.
    if (ok && !text.isEmpty()) return parsed;
    qCWarning(lcOcr, "环境变量 %s='%s' 不是合法整数，回退为 %d", name, qUtf8Printable(value), fallback);
    return fallback;
}

// When dependencies were injected at construction, no runtime or capture checks run. Otherwise the
// runtime and screen capture backends are checked first, and a problem throws a UserError with
// reinstall advice before any factory is installed.
void OCREngine::_lazy_import() {
    if (_deps) return;
    if (const QString problem = onnxruntime_problem_text(); !problem.isEmpty())
        throw UserError(QStringLiteral("缺少依赖: ONNX Runtime（%1）\n%2").arg(problem, INSTALL_ADVICE));
    if (!*screen_capture_backend()) throw UserError(QStringLiteral("缺少依赖: 屏幕截图组件\n%1").arg(INSTALL_ADVICE));
    _deps = system_dependencies();
}

// Idempotent once it succeeds. If any step throws, _loaded stays false and the next call runs
// every step again.
void OCREngine::load() {
    if (_loaded) return;
    _lazy_import();
    if (!QDir().mkpath(_model_root_dir))
        throw UserError(QStringLiteral("无法创建模型目录：%1").arg(QDir::toNativeSeparators(_model_root_dir)));
    _load_hero_names();
    _loaded = true;
    qCInfo(lcOcr, "OCR 引擎加载完成，共 %d 个英雄，后端=仅文字行识别，模型=PP-OCRv4，ORT 线程 intra=%d inter=%d",
           int(hero_names()->size()), _ort_intra_threads, _ort_inter_threads);
}

bool OCREngine::is_loaded() const { return _loaded; }

// Reads the names only while the table is still empty, so names already handed over by
// set_hero_names are never replaced by the file's names.
void OCREngine::_load_hero_names() {
    if (!hero_names()->empty()) return;
    const QString path = QDir(config().raw_data_dir).filePath(QStringLiteral("entity_units.json"));
    // Without the file the names come with the data; warn_if_no_hero_names() speaks up when
    // they do not.
    if (!QFileInfo::exists(path)) return;
    auto bytes = read_file(path);
    if (!bytes) throw UserError(QStringLiteral("无法读取英雄名称文件：%1").arg(QDir::toNativeSeparators(path)));
    auto doc = parse_json(*bytes);
    if (!doc || !doc->is_object())
        throw UserError(QStringLiteral("英雄名称文件格式错误：%1").arg(QDir::toNativeSeparators(path)));
    // Empty ids are skipped here. set_hero_names would drop them anyway, and it ignores an
    // all-empty result.
    set_hero_names(table_from_units(*doc, true));
}

// The copy is made before the lock is taken, so readers wait only for the pointer swap; earlier
// snapshots stay valid for whoever still holds them.
void OCREngine::set_hero_costs(const HeroCostTable &costs) {
    auto table = std::make_shared<const HeroCostTable>(costs);
    std::lock_guard lock(_names_mutex);
    _hero_costs = std::move(table);
}

std::shared_ptr<const HeroCostTable> OCREngine::hero_costs() const {
    std::lock_guard lock(_names_mutex);
    return _hero_costs;
}

// Rows with an empty id are dropped and empty names become their id. If nothing is left, the
// current table stays, so an empty hand-over never clears known names.
void OCREngine::set_hero_names(const HeroNameTable &names) {
    auto table = std::make_shared<HeroNameTable>();
    for (const auto &[id, name] : names)
        if (!id.isEmpty()) table->emplace_back(id, name.isEmpty() ? id : name);
    if (table->empty()) return;
    std::lock_guard lock(_names_mutex);
    // Every data load hands the names over again; the same names keep the table, and with it the
    // readings of the slots (a new table reads every slot afresh).
    if (*table == *_hero_names) return;
    // Replacing the pointer is what _ensure_slot_cache detects: a new pointer means every kept
    // reading is matched again.
    _hero_names = std::move(table);
}

// Returns true only on the first call that finds no names and no names file. The atomic exchange
// keeps that to one warning even when several threads ask at once.
bool OCREngine::warn_if_no_hero_names() {
    if (!hero_names()->empty()) return false;
    const QString path = QDir(config().raw_data_dir).filePath(QStringLiteral("entity_units.json"));
    if (QFileInfo::exists(path)) return false;  // read when the engine loads
    if (_missing_names_warned.exchange(true)) return false;
    qCWarning(lcOcr, "entity_units.json 不存在，OCR 匹配库为空");
    return true;
}

// Returns a snapshot: a later set_hero_names swaps the pointer but leaves the returned table
// untouched.
std::shared_ptr<const HeroNameTable> OCREngine::hero_names() const {
    std::lock_guard lock(_names_mutex);
    return _hero_names;
}

TextRecognizerOptions OCREngine::_build_rec_config() const {
    TextRecognizerOptions options;
    options.model_path = filesystem_path(_model_path);
    // The 8-bit model is offered only when its file exists; _recognizer drops it again if it fails
    // to load.
    if (QFileInfo(_fast_model_path).isFile()) options.fast_model_path = filesystem_path(_fast_model_path);
    options.keys_path = filesystem_path(_keys_path);
    options.intra_threads = _ort_intra_threads;
    options.inter_threads = _ort_inter_threads;
    options.cpu_memory_arena = false;
    options.batch_size = 5;
    options.input_height = 48;
    options.min_input_width = 0;
    options.trim_margins = true;
    return options;
}

// The first call on each thread for this engine runs _lazy_import, which installs the
// dependencies, before making an empty runtime. Its recogniser and capture are then filled on
// demand by _recognizer and _capture.
OCREngine::Runtime &OCREngine::_get_worker_runtime() {
    auto &runtimes = thread_runtimes<Runtime>();
    auto it = runtimes.find(_serial);
    if (it == runtimes.end()) {
        _lazy_import();
        it = runtimes.emplace(_serial, std::make_unique<Runtime>()).first;
    }
    return *it->second;
}

// Opens the thread's capture on first use. A missing factory or a CaptureError while opening
// becomes a UserError, so callers see one error type.
ScreenCapture &OCREngine::_capture() {
    Runtime &runtime = _get_worker_runtime();
    if (!runtime.capture) {
        if (!_deps->open_capture) throw UserError(QStringLiteral("缺少依赖: 屏幕截图组件\n%1").arg(INSTALL_ADVICE));
        try {
            runtime.capture = _deps->open_capture();
        } catch (const CaptureError &error) {
            throw UserError(QString::fromUtf8(error.what()));
        }
    }
    return *runtime.capture;
}

// Only a UserError from the first attempt leads to a retry, and only when a fast model was
// offered. A second failure, with the full model alone, propagates.
LineRecognizer &OCREngine::_recognizer() {
    Runtime &runtime = _get_worker_runtime();
    if (runtime.recognizer) return *runtime.recognizer;
    TextRecognizerOptions options = _build_rec_config();
    try {
        runtime.recognizer = _deps->make_recognizer(options);
    } catch (const UserError &error) {
        // The 8-bit copy only makes reading faster: one that cannot be loaded (damaged, or made
        // for another model) leaves the full model to read alone.
        if (options.fast_model_path.empty()) throw;
        qCWarning(lcOcr, "8 位识别模型无法加载，改用完整模型：%s", qUtf8Printable(error.text()));
        options.fast_model_path.clear();
        runtime.recognizer = _deps->make_recognizer(options);
    }
    return *runtime.recognizer;
}

// Grabs the rectangle and returns the whole frame as blue, green, red with the alpha dropped.
PixelImage OCREngine::screenshot_region(const QRect &rect) {
    CapturedFrame frame;
    try {
        frame = _capture().grab(rect.x(), rect.y(), rect.width(), rect.height());
    } catch (const CaptureError &error) {
        throw UserError(QString::fromUtf8(error.what()));
    }
    return crop_bgr(frame, {0, 0, frame.width, frame.height});
}

// The union of all rectangles. The first rectangle seeds the extremes, and a width or height of at
// least 1 is kept even for degenerate input.
QRect bounding_capture_rect(const std::vector<QRect> &rects) {
    if (rects.empty()) return {};
    int left = rects[0].x(), top = rects[0].y(), right = rects[0].x() + rects[0].width(),
        bottom = rects[0].y() + rects[0].height();
    for (const QRect &r : rects) {
        left = std::min(left, r.x());
        top = std::min(top, r.y());
        right = std::max(right, r.x() + r.width());
        bottom = std::max(bottom, r.y() + r.height());
    }
    return QRect(left, top, std::max(1, right - left), std::max(1, bottom - top));
}

// Maps each logical rectangle into the grabbed frame, which may have a different pixel size than
// the bounds. For example, bounds 200 wide with a 300-pixel grab give sx = 1.5, so a rectangle at
// offset 10 and 40 wide becomes columns 15 to 74.
std::vector<CropBox> capture_crop_boxes(const std::vector<QRect> &rects, const QRect &bounds, int grab_width,
                                        int grab_height) {
    const double sx = double(grab_width) / std::max(1, bounds.width());
    const double sy = double(grab_height) / std::max(1, bounds.height());
    std::vector<CropBox> boxes;
    for (const QRect &r : rects) {
        // Rounding half to even keeps the positions of neighbouring rectangles from drifting one
        // way when the scale lands exactly on halves.
        int cx = round_half_even((r.x() - bounds.x()) * sx), cy = round_half_even((r.y() - bounds.y()) * sy);
        const int cw = std::max(1, round_half_even(r.width() * sx)), ch = std::max(1, round_half_even(r.height() * sy));
        // The ends are clipped to the grab before the start is clamped, so a box that runs past
        // the edge shrinks instead of moving.
        const int x2 = std::min(grab_width, cx + cw), y2 = std::min(grab_height, cy + ch);
        cx = std::clamp(cx, 0, std::max(0, grab_width - 1));
        cy = std::clamp(cy, 0, std::max(0, grab_height - 1));
        boxes.push_back({cx, cy, x2, y2});
    }
    return boxes;
}

// All rectangles come from a single grab of their union, so every slot shows the same moment on
// screen.
std::vector<PixelImage> OCREngine::screenshot_regions(const std::vector<QRect> &rects) {
    if (rects.empty()) return {};
    const QRect bounds = bounding_capture_rect(rects);
    CapturedFrame frame;
    try {
        frame = _capture().grab(bounds.x(), bounds.y(), bounds.width(), bounds.height());
    } catch (const CaptureError &error) {
        throw UserError(QString::fromUtf8(error.what()));
    }
    // A short buffer would make crop_bgr read past its end, so it is refused here.
    if (frame.bgra.size() < std::size_t(frame.width) * frame.height * 4)
        throw UserError(QStringLiteral("截取屏幕失败：截图数据不完整"));
    std::vector<PixelImage> images;
    for (const CropBox &box : capture_crop_boxes(rects, bounds, frame.width, frame.height))
        images.push_back(crop_bgr(frame, box));
    return images;
}

// Picks the screen whose score against the configured name and logical rectangle is lowest; the
// first screen wins ties. It returns the monitor at the same index after both lists are sorted by
// position and size. If there are fewer monitors than that index, the screen's logical geometry is
// scaled by its device pixel ratio instead.
QRect native_target_rect(const QString &screen_name, const QRect &logical_target,
                         const std::vector<ScreenInfo> &screens, const std::vector<MonitorRect> &monitors) {
    if (monitors.empty() || screens.empty()) return logical_target;
    std::vector<ScreenInfo> sorted_screens = screens;
    // Sorting screens and monitors by the same key (x, y, width, height) is what lines their
    // indices up. The stable sort keeps equal entries in their given order.
    std::stable_sort(sorted_screens.begin(), sorted_screens.end(), [](const ScreenInfo &a, const ScreenInfo &b) {
        const QRect &p = a.geometry, &q = b.geometry;
        return std::tuple(p.x(), p.y(), p.width(), p.height()) < std::tuple(q.x(), q.y(), q.width(), q.height());
    });
    std::vector<MonitorRect> sorted_monitors = monitors;
    std::stable_sort(sorted_monitors.begin(), sorted_monitors.end(), [](const MonitorRect &a, const MonitorRect &b) {
        return std::tuple(a.left, a.top, a.width, a.height) < std::tuple(b.left, b.top, b.width, b.height);
    });
    std::size_t chosen = 0;
    double best = 0.0;
    for (std::size_t i = 0; i < sorted_screens.size(); ++i) {
        double score =
            screen_match_score(screen_name, logical_target, sorted_screens[i].name, sorted_screens[i].geometry);
        if (i == 0 || score < best) chosen = i, best = score;
    }
    if (chosen < sorted_monitors.size()) {
        const MonitorRect &m = sorted_monitors[chosen];
        return QRect(m.left, m.top, m.width, m.height);
    }
    const ScreenInfo &screen = sorted_screens[chosen];
    // A ratio of zero is treated as 1, which leaves the geometry unscaled.
    const double ratio = screen.device_pixel_ratio == 0.0 ? 1.0 : screen.device_pixel_ratio;
    const QRect &g = screen.geometry;
    return QRect(round_half_even(g.x() * ratio), round_half_even(g.y() * ratio), round_half_even(g.width() * ratio),
                 round_half_even(g.height() * ratio));
}

// Uses the thread's capture for the monitor list. With no monitors or no screens, it falls back to
// the logical rectangle.
QRect OCREngine::_resolve_windows_native_target_rect(const RegionConfig &config) {
    const QRect logical = config.resolved_screen_rect();
    const std::vector<MonitorRect> monitors = _capture().monitors();
    if (monitors.empty()) return logical;
    const std::vector<ScreenInfo> screens = desktop_screens();
    if (screens.empty()) return logical;
    return native_target_rect(config.screen_name, logical, screens, monitors);
}

// On Windows the rectangles are laid onto the native monitor rectangle; elsewhere they are
// resolved in logical coordinates.
std::vector<QRect> OCREngine::resolve_native_ocr_rects(const RegionConfig &config) {
#ifdef Q_OS_WIN
    return config.resolved_ocr_rects_for_target(_resolve_windows_native_target_rect(config));
#else
    return config.resolved_ocr_rects();
#endif
}

std::vector<QPoint> OCREngine::resolve_native_slot_points(const RegionConfig &config) {
#ifdef Q_OS_WIN
    return config.resolved_slot_points_for_target(_resolve_windows_native_target_rect(config));
#else
    return config.resolved_slot_points();
#endif
}

// Loads the engine when needed and captures the slots. The recapture closure waits until SETTLE_MS
// after this call began, so the wait overlaps recognition. The first capture's time is split
// evenly over the slots and added to their elapsed time.
std::vector<SlotDetail> OCREngine::recognize_all_details(const std::vector<QRect> &ocr_rects) {
    if (!_loaded) load();
    if (ocr_rects.empty()) return {};
    const auto start = Clock::now();
    const std::vector<PixelImage> images = screenshot_regions(ocr_rects);
    const double capture_ms = ms_since(start);
    std::vector<SlotDetail> details = _recognize_images_detail_with_cache(images, [&] {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(SETTLE_MS));
        return screenshot_regions(ocr_rects);
    });
    const double share = capture_ms / double(std::max<std::size_t>(1, details.size()));
    for (SlotDetail &detail : details) {
        detail.screenshot_ms = share;
        detail.elapsed_ms += share;
    }
    return details;
}

void OCREngine::_ensure_slot_cache(std::size_t count) {
    // A different slot count discards every entry, so readings never move to slots at other
    // indices.
    if (_slot_cache.size() != count) _slot_cache.assign(count, SlotCacheEntry{});
    // A shop shown before the hero names arrived was matched against no names: once the names
    // change, the kept readings of unchanged slots are matched again (a changed slot is read anew).
    std::shared_ptr<const HeroNameTable> names = hero_names();
    // The comparison is by pointer. set_hero_names keeps the old pointer for identical names, so a
    // repeated hand-over causes no rematch.
    if (names == _slot_cache_names) return;
    for (SlotCacheEntry &entry : _slot_cache) {
        if (!entry.detail || entry.detail->raw_text.isEmpty()) continue;
        HeroMatch match = match_hero_name(entry.detail->raw_text, *names);
        // A cost seen at the reading still has to agree.
        const auto costs = hero_costs();
        // A cost recorded from the earlier reading that disagrees with the cost table clears the
        // match, as _check_costs does for fresh readings.
        if (match.hero_id && entry.detail->shown_cost && costs->count(*match.hero_id) &&
            costs->at(*match.hero_id) != entry.detail->shown_cost)
            match = {};
        entry.detail->hero_id = match.hero_id;
        // The score keeps the recogniser's confidence as a floor, as _detail_from_line does.
        entry.detail->score = std::max(match.score, entry.detail->confidence);
    }
    _slot_cache_names = std::move(names);
}

// Each slot ends in one of three ways. A slot that is unchanged and has a kept reading returns
// that reading with cache_hit set. A changed slot that has settled, or any changed slot when there
// is no recapture, is read and kept. Any other changed slot is read too, but its reading is kept
// only if the recapture shows the same picture.
std::vector<SlotDetail> OCREngine::_recognize_images_detail_with_cache(const std::vector<PixelImage> &images,
                                                                       const Recapture &recapture) {
    _ensure_slot_cache(images.size());
    const auto now = Clock::now();
    const auto settle_gap = std::chrono::milliseconds(SETTLE_MS);
    std::vector<SlotDetail> results(images.size());
    std::vector<std::size_t> to_recognize, unsettled;
    for (std::size_t i = 0; i < images.size(); ++i) {
        SlotCacheEntry &entry = _slot_cache[i];
        const SlotThumb thumb = _make_thumb(images[i]);
        // With no previous thumbnail the difference is set to the threshold itself, so the slot
        // counts as changed.
        const double diff = entry.thumb ? _thumb_diff(*entry.thumb, thumb) : THUMB_DIFF_THRESHOLD;
        const bool pixels_differ = _pixels_differ(entry.picture, images[i]);
        const bool changed = !entry.thumb || diff >= THUMB_DIFF_THRESHOLD || pixels_differ;
        // The same picture as a capture far enough back: whatever drew it has finished.
        const bool settled =
            entry.thumb && diff < SETTLE_DIFF_THRESHOLD && !pixels_differ && now - entry.thumb_at >= settle_gap;
        // The stored thumbnail, picture and time are replaced on every call, so "settled" means
        // the previous capture was taken at least SETTLE_MS earlier and looked the same.
        entry.thumb = thumb;
        entry.picture = images[i];
        entry.thumb_at = now;
        // An unchanged slot with no kept reading, for example after a reset, falls through to the
        // branches below and is read again.
        if (!changed && entry.detail) {
            results[i] = *entry.detail;
            results[i].cache_hit = true;
        } else if (settled || !recapture) {
            to_recognize.push_back(i);
        } else {
            unsettled.push_back(i);
        }
    }
    // Slots that changed are read from this capture at once and their reading is kept only when a
    // second capture, SETTLE_MS after the first, shows the same picture: the wait for it overlaps
    // the recognition instead of coming before it.
    std::vector<std::size_t> batch_slots = to_recognize;
    batch_slots.insert(batch_slots.end(), unsettled.begin(), unsettled.end());
    // Sorting puts the slots back in index order, so the k-th fresh result belongs to
    // batch_slots[k].
    std::sort(batch_slots.begin(), batch_slots.end());
    std::vector<SlotDetail> fresh;
    if (!batch_slots.empty()) {
        std::vector<PixelImage> batch;
        batch.reserve(batch_slots.size());
        for (std::size_t i : batch_slots) batch.push_back(images[i]);
        fresh = _recognize_images_detail(batch);
    }
    // Only slots in unsettled can be marked as still changing; slots read from a settled capture
    // are always kept.
    std::vector<bool> still_changing(images.size(), false);
    if (!unsettled.empty()) {
        const std::vector<PixelImage> second = recapture();
        const auto again = Clock::now();
        for (std::size_t i : unsettled) {
            SlotCacheEntry &entry = _slot_cache[i];
            // A recapture with fewer images than slots leaves the missing slots unconfirmed, so
            // their readings are discarded.
            if (i >= second.size()) {
                still_changing[i] = true;
                continue;
            }
            const SlotThumb thumb = _make_thumb(second[i]);
            // The second capture is compared with the first one, which was just stored in
            // entry.picture, using the stricter settle threshold.
            still_changing[i] =
                _thumb_diff(*entry.thumb, thumb) >= SETTLE_DIFF_THRESHOLD || _pixels_differ(entry.picture, second[i]);
            entry.thumb = thumb;
            entry.picture = second[i];
            entry.thumb_at = again;
        }
    }
    // A slot still changing gets a default result with settling set, and its kept reading is
    // dropped so the next call reads it again.
    for (std::size_t k = 0; k < batch_slots.size() && k < fresh.size(); ++k) {
        const std::size_t i = batch_slots[k];
        if (still_changing[i]) {
            _slot_cache[i].detail.reset();  // neither the old reading nor this one describes the slot
            results[i].settling = true;
            continue;
        }
        fresh[k].cache_hit = false;
        _slot_cache[i].detail = fresh[k];
        results[i] = fresh[k];
    }
    // A slot that reads empty shows its stored result, which never counts as reused.
    for (std::size_t i = 0; i < images.size(); ++i)
        if (results[i].raw_text.isEmpty() && !results[i].settling && _slot_cache[i].detail)
            results[i] = *_slot_cache[i].detail;
    return results;
}

// Samples an evenly spaced grid of ROWS × COLUMNS pixels that includes both edges, each reduced to
// the mean of its first three channels, or to its one channel for grey. An empty image gives a
// default thumbnail.
SlotThumb OCREngine::_make_thumb(const PixelImage &image) {
    SlotThumb thumb;
    if (image.empty()) return thumb;
    const int h = image.height, w = image.width, c = image.channels;
    for (int i = 0; i < SlotThumb::ROWS; ++i) {
        // For example, with 11 rows and 5 sample rows, the rows taken are 0, 2, 5, 7 and 10,
        // because integer division rounds down.
        const int y = int(std::int64_t(i) * (h - 1) / (SlotThumb::ROWS - 1));
        const std::uint8_t *row = image.row(y);
        for (int j = 0; j < SlotThumb::COLUMNS; ++j) {
            const int x = int(std::int64_t(j) * (w - 1) / (SlotThumb::COLUMNS - 1));
            const std::uint8_t *p = row + std::size_t(x) * c;
            thumb.values[std::size_t(i) * SlotThumb::COLUMNS + j] =
                std::uint8_t(c >= 3 ? (p[0] + p[1] + p[2]) / 3 : p[0]);
        }
    }
    return thumb;
}

// The mean absolute difference per sample, from 0 for identical thumbnails to 255.
double OCREngine::_thumb_diff(const SlotThumb &previous, const SlotThumb &current) {
    long total = 0;
    for (std::size_t i = 0; i < previous.values.size(); ++i)
        total += std::abs(int(previous.values[i]) - int(current.values[i]));
    return double(total) / double(previous.values.size());
}

// A change in size, channel count or buffer length counts as different. Otherwise a pixel counts
// as changed when its channel sum moves by more than PIXEL_DIFF_THRESHOLD per channel, and the
// images differ once more than CHANGED_PIXELS_ALLOWED pixels have changed.
bool OCREngine::_pixels_differ(const PixelImage &previous, const PixelImage &current) {
    const PixelImage &a = previous, &b = current;
    if (a.width != b.width || a.height != b.height || a.channels != b.channels || a.pixels.size() != b.pixels.size())
        return true;
    const std::size_t c = std::size_t(std::max(1, a.channels));
    int changed = 0;
    for (std::size_t i = 0; i + c <= a.pixels.size(); i += c) {
        int grey_a = 0, grey_b = 0;
        for (std::size_t k = 0; k < c; ++k) grey_a += a.pixels[i + k], grey_b += b.pixels[i + k];
        // Returns as soon as the allowance is exceeded instead of counting the rest of the image.
        if (std::abs(grey_a - grey_b) > PIXEL_DIFF_THRESHOLD * int(c) && ++changed > CHANGED_PIXELS_ALLOWED)
            return true;
    }
    return false;
}

// Returns the image unchanged; every image passes through here before recognition.
PixelImage OCREngine::_preprocess(const PixelImage &image) { return image; }

// Reads each slot in one batch and gives it the same share of preprocessing and inference time.
// Slots that named no hero are read once more from their uncut crops, and finally the shown costs
// are checked.
std::vector<SlotDetail> OCREngine::_recognize_images_detail(const std::vector<PixelImage> &images) {
    if (images.empty()) return {};
    auto start = Clock::now();
    std::vector<PixelImage> prepared;
    std::vector<std::optional<PixelImage>> cost_areas;
    prepared.reserve(images.size());
    for (const PixelImage &image : images) {
        // The coin and cost at the right end are no part of the name: read alone, a name reads at
        // once, while with them it names no hero and every second look is tried.
        NameStripParts parts = split_name_strip(image);
        // split_name_strip is called without `rgb`, so the crops are read in blue, green, red
        // order, which is what crop_bgr produces.
        prepared.push_back(_preprocess(parts.name));
        cost_areas.push_back(std::move(parts.cost));
    }
    const double preprocess_ms = ms_since(start);
    start = Clock::now();
    const std::vector<RecognizedLine> lines = _recognize_batch(prepared, _get_worker_runtime());
    double infer_ms = ms_since(start);
    const double n = double(images.size());
    std::vector<SlotDetail> details;
    std::vector<double> match_ms;
    for (const RecognizedLine &line : lines) {
        const auto match_start = Clock::now();
        details.push_back(_detail_from_line(line));
        match_ms.push_back(ms_since(match_start));
    }
    // A name the model misreads alone may still read with the coin and cost beside it (the line
    // is then scaled and centred otherwise): such a slot is read once more whole, as it stands.
    std::vector<std::size_t> again;
    std::vector<PixelImage> whole;
    for (std::size_t i = 0; i < details.size() && i < images.size(); ++i)
        if (cost_areas[i] && !details[i].hero_id) again.push_back(i), whole.push_back(_preprocess(images[i]));
    if (!again.empty()) {
        start = Clock::now();
        const std::vector<RecognizedLine> second = _recognize_batch(whole, _get_worker_runtime());
        infer_ms += ms_since(start);
        for (std::size_t k = 0; k < again.size() && k < second.size(); ++k) {
            SlotDetail d = _detail_from_line(second[k]);
            // The second reading replaces the first only when it names a hero, so a failed retry
            // keeps the first reading's text and confidence.
            if (d.hero_id) details[again[k]] = std::move(d);
        }
    }
    // The retry's inference time is included in the shared share, but its matching time is not
    // added to match_ms.
    for (std::size_t i = 0; i < details.size(); ++i) {
        SlotDetail &d = details[i];
        d.preprocess_ms = preprocess_ms / n;
        d.infer_ms = infer_ms / n;
        d.match_ms = match_ms[i];
        d.elapsed_ms = d.preprocess_ms + d.infer_ms + d.match_ms;
    }
    _check_costs(details, cost_areas);
    return details;
}

// Builds a slot's result from one recognised line. Empty text names no hero and leaves text_parts
// empty.
SlotDetail OCREngine::_detail_from_line(const RecognizedLine &line) const {
    SlotDetail d;
    HeroMatch match;
    if (!line.text.isEmpty()) {
        match = _match_hero(line.text);
        // A word chosen over the recogniser's own reading never overrules a reading that names
        // another hero by itself.
        if (match.hero_id && !line.free_text.isEmpty()) {
            const HeroMatch own = _match_hero(line.free_text);
            if (own.hero_id && own.hero_id != match.hero_id) match = {};
        }
    }
    d.hero_id = match.hero_id;
    // With no hero matched, the score still shows the line's confidence.
    d.score = std::max(match.score, line.confidence);
    d.raw_text = line.text;
    d.confidence = line.confidence;
    if (!d.raw_text.isEmpty()) d.text_parts = QStringList{d.raw_text};
    return d;
}

// Checks only slots that name a hero, have a cost area and whose hero is in the cost table.
// Without a cost table nothing is checked or timed.
void OCREngine::_check_costs(std::vector<SlotDetail> &details,
                             const std::vector<std::optional<PixelImage>> &cost_areas) {
    const std::shared_ptr<const HeroCostTable> costs = hero_costs();
    if (costs->empty()) return;
    std::vector<std::size_t> checked;
    std::vector<PixelImage> digits;
    for (std::size_t i = 0; i < details.size() && i < cost_areas.size(); ++i) {
        if (!details[i].hero_id || !cost_areas[i] || !costs->count(*details[i].hero_id)) continue;
        checked.push_back(i);
        digits.push_back(*cost_areas[i]);
    }
    if (checked.empty()) return;
    const auto start = Clock::now();
    // The digits side by side in one line cost one model run instead of one each; when that line
    // does not read as exactly one digit per card, each is read alone.
    std::vector<std::optional<int>> shown_costs(checked.size());
    bool read_together = false;
    // A single digit is always read alone; the joined line is tried only for two or more.
    if (digits.size() > 1) {
        const std::optional<PixelImage> row = digits_side_by_side(digits);
        const std::vector<RecognizedLine> line =
            row ? _recognize_batch({*row}, _get_worker_runtime(), false) : std::vector<RecognizedLine>{};
        QString text = line.empty() ? QString() : line.front().text;
        text.remove(QLatin1Char(' '));
        // For example, three cards reading "3 1 5" become "315" after the spaces are removed,
        // which gives costs 3, 1 and 5. A result of "31", or a character outside 1 to 5, sends
        // every digit to be read alone.
        if (text.size() == qsizetype(digits.size())) {
            read_together = true;
            for (std::size_t k = 0; k < digits.size(); ++k) {
                // The k-th character is taken as the k-th card's digit, which relies on
                // digits_side_by_side keeping the cards in order.
                shown_costs[k] = cost_from_text(text.mid(qsizetype(k), 1));
                read_together = read_together && shown_costs[k].has_value();
            }
        }
    }
    if (!read_together) {
        const std::vector<RecognizedLine> lines = _recognize_batch(digits, _get_worker_runtime(), false);
        for (std::size_t k = 0; k < checked.size(); ++k)
            shown_costs[k] = k < lines.size() ? cost_from_text(lines[k].text) : std::nullopt;
    }
    // The digit reading time is split only among the checked slots.
    const double share = ms_since(start) / double(checked.size());
    for (std::size_t k = 0; k < checked.size(); ++k) {
        SlotDetail &d = details[checked[k]];
        d.infer_ms += share;
        d.elapsed_ms += share;
        const std::optional<int> shown = shown_costs[k];
        if (!shown) continue;  // an unclear digit leaves the match as it is
        d.shown_cost = *shown;
        // count() was checked when the slot was collected, so at() finds the hero.
        const int expected = costs->at(*d.hero_id);
        if (*shown == expected) continue;
        qCDebug(lcOcr, "商店槽位读到 %s（%s，%d 费），但卡牌显示 %d 费：不算这个英雄", qUtf8Printable(d.raw_text),
                qUtf8Printable(*d.hero_id), expected, *shown);
        // A mismatch drops the hero but keeps shown_cost, so _ensure_slot_cache can later reject a
        // rematch that has the same cost conflict.
        d.hero_id.reset();
        d.score = d.confidence;
    }
}

// Swaps the first and third channel of each three-channel image, turning blue, green, red into
// red, green, blue for the recogniser. Images with other channel counts pass unchanged.
std::vector<RecognizedLine> OCREngine::_recognize_batch(const std::vector<PixelImage> &images, Runtime &runtime,
                                                        bool names_expected) {
    if (images.empty()) return {};
    (void)runtime;
    std::vector<PixelImage> rgb;
    rgb.reserve(images.size());
    for (const PixelImage &image : images) {
        PixelImage copy = image;
        if (copy.channels == 3)
            for (std::size_t i = 0; i + 2 < copy.pixels.size(); i += 3) std::swap(copy.pixels[i], copy.pixels[i + 2]);
        rgb.push_back(std::move(copy));
    }
    // The names the shop can show guide the reading of rare characters.
    std::vector<QString> expected_words;
    // Cost digits pass names_expected as false, so they are read without hero names as guidance.
    if (names_expected)
        for (const auto &entry : *hero_names()) expected_words.push_back(entry.second);
    const std::vector<RecognizedLine> result = _recognizer().recognize(rgb, expected_words);
    std::vector<RecognizedLine> out(images.size());
    // An empty result still yields one default line per image, so callers can index by slot.
    if (result.empty()) return out;
    // Text and free text are trimmed; results beyond the input count are ignored.
    for (std::size_t i = 0; i < images.size() && i < result.size(); ++i)
        out[i] = {result[i].text.trimmed(), result[i].confidence, result[i].free_text.trimmed()};
    return out;
}

// Holding the snapshot means a concurrent set_hero_names cannot free the table while
// match_hero_name walks it.
HeroMatch OCREngine::_match_hero(const QString &text) const {
    const std::shared_ptr<const HeroNameTable> names = hero_names();  // kept for the whole match
    return match_hero_name(text, *names);
}

}  // namespace velkor
