/*
 * Runs the shop scan on a thread of its own. The interface thread sets the calibration, the pick
 * list and the auto-pick flag under _mutex. run() loads the OCR engine once, then calls _tick() in
 * a loop that takes a copy of those values, recognises every slot, emits the matches and, with
 * picking on, clicks each matched slot's buy point. The pause between scans shrinks after a roll
 * key press, after enough slots change at once, and further while a slot is still settling.
 * stop_scanning() clears _running and wakes the pause, so the loop ends at its next check.
 */
#include "velkor/core/shop/auto_picker.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <typeinfo>

#include <QGuiApplication>
#include <QMutexLocker>
#include <QStringList>

#include "velkor/core/base/config.h"
#include "velkor/platform/mouse_click.h"
#include "velkor/core/base/user_error.h"

namespace velkor {

// Messages below warning level, including the per-scan debug dump and the info lines, stay off
// unless Qt's logging rules enable them.
Q_LOGGING_CATEGORY(lc_picker, "velkor.picker", QtWarningMsg)

std::atomic<bool> AutoPicker::_platform_warned{false};

namespace {

// What the picker did, for the log; the interface shows state from the typed signals.
const QString STATUS_LOADING_WAIT = QStringLiteral("⏳ OCR 正在加载，请稍候…");
const QString STATUS_LOADING_NO_TOGGLE = QStringLiteral("⏳ OCR 加载中，暂不可切换");
const QString STATUS_LOADING = QStringLiteral("⏳ OCR 加载中…");
// Prefix only: _ensure_ocr_loaded appends the load error text to it.
const QString STATUS_LOAD_FAILED = QStringLiteral("❌ OCR 加载失败: ");

// A null pointer and a config that fails its own validity check are treated alike: no scan results
// and no auto-pick.
bool usable(const std::shared_ptr<const RegionConfig> &config) { return config && config->is_valid(); }

double monotonic_seconds() {
    using namespace std::chrono;
    // A steady clock, so scan pacing is unaffected by changes to the wall clock; only differences
    // between its values carry meaning.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool offscreen_platform() { return QGuiApplication::platformName().compare("offscreen", Qt::CaseInsensitive) == 0; }

// Whole milliseconds with no decimals: 12.6 becomes "13".
QString format_ms(double ms) { return QString::number(ms, 'f', 0); }

#ifdef _WIN32
// Puts the pointer back where the player had it once a scan's clicks are sent (also when a click
// failed half-way): a pointer left on the last buy point rests over the game's shop. The move
// goes through the same input stream as the clicks, so it lands after them.
class PointerReturn {
public:
    // Captured at construction; when the position cannot be read the optional stays empty and the
    // destructor moves nothing.
    PointerReturn() : saved_(platform::pointer_position()) {}
    ~PointerReturn() {
        std::string error;
        // A failure is only logged: this runs in a destructor, possibly while an exception from a
        // click is unwinding, so it must not throw.
        if (saved_ && !platform::send_pointer_move(saved_->x, saved_->y, &error))
            qCWarning(lc_picker).noquote() << QStringLiteral("鼠标位置未能复原：") + QString::fromStdString(error);
    }
    // Not copyable, so the pointer is restored exactly once.
    PointerReturn(const PointerReturn &) = delete;
    PointerReturn &operator=(const PointerReturn &) = delete;

private:
    std::optional<platform::PointerPosition> saved_;
};
#endif

}  // namespace

const PickerTiming &picker_timing() {
    // Built once on the first call, so later changes to BOT are not seen; for example,
    // scan_interval_ms of 1000 gives 1.0 seconds.
    static const PickerTiming timing = [] {
        PickerTiming t{};
        t.default_scan_interval = BOT.scan_interval_ms / 1000.0;
        t.normal_poll_interval = BOT.normal_scan_interval_ms / 1000.0;
        t.fast_poll_interval = BOT.fast_scan_interval_ms / 1000.0;
        t.fast_scan_hold = BOT.fast_scan_hold_ms / 1000.0;
        // Without the clamp a count of zero would make every scan, even one where no slot changed,
        // open the fast-scan window.
        t.shop_change_fast_slot_count = std::max(1, BOT.shop_change_fast_slot_count);
        t.click_delay = BOT.pick_delay_ms / 1000.0;
        return t;
    }();
    return timing;
}

AutoPicker &AutoPicker::instance() {
    // Never destroyed: at exit the scanning thread may still be inside a load (stop_scanning waits
    // only 1500 ms), and a QThread must not be destroyed while it runs.
    static AutoPicker *picker = new AutoPicker(OCREngine::instance());
    return *picker;
}

// _clock starts as the steady clock; set_clock replaces it for the fast-scan window only, while
// the loop pacing in run() always uses monotonic_seconds.
AutoPicker::AutoPicker(OCREngine &engine, QObject *parent) : QThread(parent), _ocr(engine), _clock(monotonic_seconds) {
    // Registered so that shop_matches_changed, emitted on the scanning thread, can be queued to
    // receivers on other threads.
    qRegisterMetaType<velkor::ShopMatches>("velkor::ShopMatches");
}

AutoPicker::~AutoPicker() {
    _running = false;
    _wake.wakeAll();
    // wait() blocks until run() returns; a load in progress still has to finish first.
    wait();
}

void AutoPicker::set_click_function(ClickFunction click) {
    QMutexLocker lock(&_mutex);
    // Guarded because _perform_click copies it on the scanning thread.
    _click = std::move(click);
}

// On Windows the system click is used when no function is set; elsewhere only an installed
// function clicks, and _perform_click otherwise just warns.
bool AutoPicker::clicks_for_real() const {
#ifdef _WIN32
    return true;
#else
    QMutexLocker lock(&_mutex);
    return static_cast<bool>(_click);
#endif
}

bool AutoPicker::_has_click_function() const {
    QMutexLocker lock(&_mutex);
    return static_cast<bool>(_click);
}

// Not locked: call only while the scanning thread is stopped, since _now() reads _clock there.
void AutoPicker::set_clock(Clock clock) { _clock = std::move(clock); }

double AutoPicker::_now() const { return _clock(); }

void AutoPicker::set_region_config(std::optional<RegionConfig> config) {
    {
        QMutexLocker lock(&_mutex);
        // Held as a shared const pointer so _tick can copy it under the lock and keep reading it
        // after the lock is released. An empty optional clears the calibration, and
        // _emit_mode_status then reports it missing.
        _config = config ? std::make_shared<const RegionConfig>(std::move(*config)) : nullptr;
    }
    ensure_scanning();
    _emit_mode_status();
}

QSet<QString> AutoPicker::pick_list() const {
    QMutexLocker lock(&_mutex);
    return _pick_set;
}

void AutoPicker::set_pick_list(const QSet<QString> &hero_ids) {
    {
        QMutexLocker lock(&_mutex);
        _pick_set = hero_ids;
    }
    // Sorted so that the log line lists the ids in a stable order.
    QStringList sorted(hero_ids.begin(), hero_ids.end());
    sorted.sort();
    qCInfo(lc_picker).noquote() << QStringLiteral("拿取列表更新: {%1}").arg(sorted.join(", "));
    // An empty list clears the shown matches at once; any other list takes effect at the next
    // _tick.
    if (hero_ids.isEmpty()) emit shop_matches_changed({});
}

bool AutoPicker::is_loading() const {
    QMutexLocker lock(&_mutex);
    return _loading;
}

bool AutoPicker::is_pick_enabled() const {
    QMutexLocker lock(&_mutex);
    return _pick_enabled;
}

void AutoPicker::notify_roll_key_pressed() { _refresh_fast_scan_window(); }

void AutoPicker::_refresh_fast_scan_window() {
    const double now = _now();
    QMutexLocker lock(&_mutex);
    // _current_poll_interval compares this time against fast_scan_hold on every pass of the loop.
    _last_roll_at = now;
}

void AutoPicker::start_picking() {
    std::shared_ptr<const RegionConfig> config;
    {
        QMutexLocker lock(&_mutex);
        config = _config;
        // Set first and undone below when there is no usable config, so the interface gets
        // region_missing and pick_enabled_changed(false).
        _pick_enabled = true;
    }
    if (!usable(config)) {
        {
            QMutexLocker lock(&_mutex);
            _pick_enabled = false;
        }
        _report_region_missing();
        emit pick_enabled_changed(false);
        return;
    }
    emit pick_enabled_changed(true);
    // Loading is only set around a thread that has already started, and that thread reads the flag
    // in its first _tick after the load.
    if (is_loading()) {
        qCInfo(lc_picker).noquote() << STATUS_LOADING_WAIT;
        return;
    }
    ensure_scanning();
    _emit_mode_status();
}

void AutoPicker::stop_picking() {
    // Refused while loading, which leaves the flag unchanged; the caller has to try again after
    // loading_changed(false).
    if (is_loading()) {
        qCInfo(lc_picker).noquote() << STATUS_LOADING_NO_TOGGLE;
        return;
    }
    {
        QMutexLocker lock(&_mutex);
        _pick_enabled = false;
    }
    emit pick_enabled_changed(false);
    _emit_mode_status();
}

void AutoPicker::ensure_scanning() {
    // Widget tests and headless runs use the offscreen platform: there is no screen to scan.
    if (offscreen_platform()) {
        _emit_mode_status();
        return;
    }
    // Only one thread runs: a load in progress or a running loop is left alone.
    if (is_loading()) return;
    if (isRunning()) return;
    // Must be true before start(), since run() exits at once when it finds it false.
    _running = true;
    // With the engine already loaded, run() skips loading, so no loading state is shown.
    if (_ocr.is_loaded()) {
        start();
        _emit_mode_status();
        return;
    }
    // Entered before the thread starts, so the thread's own end of loading always comes after.
    _set_loading_state(true);
    qCInfo(lc_picker).noquote() << STATUS_LOADING;
    start();
}

void AutoPicker::stop_scanning() {
    {
        QMutexLocker lock(&_mutex);
        _pick_enabled = false;
    }
    _running = false;
    {
        QMutexLocker lock(&_sleep_mutex);
        // The wake is sent under _sleep_mutex because _sleep checks _running and waits while
        // holding it; this way the wake cannot fall between that check and the wait and be lost.
        _wake.wakeAll();
    }
    emit pick_enabled_changed(false);
    emit shop_matches_changed({});
    // Waits at most 1500 ms; a longer load lets the thread end on its own later.
    if (isRunning()) wait(QDeadlineTimer(1500));
}

void AutoPicker::_set_loading_state(bool value) {
    {
        QMutexLocker lock(&_mutex);
        _loading = value;
    }
    // Emitted from the caller's thread: the interface thread in ensure_scanning, the scanning
    // thread in _ensure_ocr_loaded.
    emit loading_changed(value);
}

bool AutoPicker::_ensure_ocr_loaded() {
    if (_ocr.is_loaded()) return true;
    _set_loading_state(true);
    QString error;
    try {
        _ocr.load();
    } catch (const std::exception &e) {
        error = error_text(e);
        // Falls back to the exception's type name so the logged error is never empty.
        if (error.isEmpty()) error = QString::fromUtf8(typeid(e).name());
    }
    _set_loading_state(false);
    // A null QString marks success: error is assigned only in the catch, and there it is made
    // non-empty.
    if (error.isNull()) return true;
    qCWarning(lc_picker).noquote() << STATUS_LOAD_FAILED + error;
    // Ends the loop, and turns auto-pick off and announces it, so the interface does not show
    // picking as active.
    _running = false;
    {
        QMutexLocker lock(&_mutex);
        _pick_enabled = false;
    }
    emit pick_enabled_changed(false);
    return false;
}

void AutoPicker::run() {
    qCInfo(lc_picker) << "商店识别线程启动";
    if (!_ensure_ocr_loaded()) return;
    // stop_scanning cleared _running during the load, so the thread leaves without scanning.
    if (!_running) {
        qCInfo(lc_picker) << "商店识别线程退出";
        return;
    }
    _emit_mode_status();
    while (_running) {
        const double started = monotonic_seconds();
        try {
            _tick();
        } catch (const std::exception &e) {
            const QString text = error_text(e);
            qCCritical(lc_picker).noquote()
                << QStringLiteral("商店识别循环异常: %1 (%2)").arg(text, QString::fromUtf8(typeid(e).name()));
            // Any exception from a scan, such as a failed system click, stops the loop instead of
            // retrying; scanning resumes only through ensure_scanning.
            _running = false;
            break;
        }
        // A slot still drawing in is looked at again soon rather than at the next poll; one that
        // never settles (art that keeps moving) goes back to the poll interval after a second.
        _settling_scans = _last_scan_settling ? _settling_scans + 1 : 0;
        // If SETTLE_MS were 40, settling scans 1 to 25 wait min(poll, 0.04 s), since 25 × 40 =
        // 1000 ≤ 1000. The 26th gives 1040 and falls back to the poll interval until a scan with
        // no settling slot resets the count.
        const bool soon = _last_scan_settling && _settling_scans * OCREngine::SETTLE_MS <= 1000;
        const double interval =
            soon ? std::min(_current_poll_interval(), OCREngine::SETTLE_MS / 1000.0) : _current_poll_interval();
        // The scan's own time is subtracted, so scans start about one interval apart; a scan
        // longer than the interval is followed at once by the next.
        const double remaining = interval - (monotonic_seconds() - started);
        if (remaining > 0) _sleep(remaining);
    }
    qCInfo(lc_picker) << "商店识别线程退出";
}

void AutoPicker::_sleep(double seconds) {
    QMutexLocker lock(&_sleep_mutex);
    // _running is checked under the mutex that stop_scanning holds while waking, so a stop that
    // came just before this check returns at once; a spurious wake only shortens one pause.
    if (!_running) return;
    _wake.wait(&_sleep_mutex, QDeadlineTimer(static_cast<qint64>(std::llround(seconds * 1000.0))));
}

double AutoPicker::_current_poll_interval() const {
    double last_roll = 0.0;
    {
        QMutexLocker lock(&_mutex);
        last_roll = _last_roll_at;
    }
    const PickerTiming &t = picker_timing();
    // A last_roll of 0.0 means no roll yet. With fast_scan_hold 2.0 and a roll at t = 100.0, the
    // fast interval holds up to and including t = 102.0.
    if (last_roll != 0.0 && _now() - last_roll <= t.fast_scan_hold) return t.fast_poll_interval;
    // A normal interval of zero falls back to the default scan interval.
    return t.normal_poll_interval != 0.0 ? t.normal_poll_interval : t.default_scan_interval;
}

void AutoPicker::_tick() {
    std::shared_ptr<const RegionConfig> config;
    QSet<QString> pick_set;
    bool pick_enabled = false;
    {
        // One lock for all three, so a scan uses a consistent config, list and flag even if the
        // interface thread changes them during the scan.
        QMutexLocker lock(&_mutex);
        config = _config;
        pick_set = _pick_set;
        pick_enabled = _pick_enabled;
    }
    // Reset first, so an early return counts as not settling and the next pause is not shortened.
    _last_scan_settling = false;
    if (!usable(config)) {
        emit shop_matches_changed({});
        return;
    }
    const std::vector<QRect> rects = _ocr.resolve_native_ocr_rects(*config);
    // Any count other than SLOT_COUNT publishes no matches instead of pairing slots with the wrong
    // rects.
    if (rects.size() != SLOT_COUNT) {
        qCWarning(lc_picker) << "区域配置无效：OCR 区域数量异常";
        emit shop_matches_changed({});
        return;
    }
    const std::vector<SlotDetail> details = _ocr.recognize_all_details(rects);
    _last_scan_settling = std::any_of(details.begin(), details.end(), [](const SlotDetail &d) { return d.settling; });
    _maybe_accelerate_from_shop_change(details);
    if (lc_picker().isDebugEnabled()) _log_ocr_results(details, pick_set);

    ShopMatches matches;
    for (size_t i = 0; i < details.size(); ++i) {
        const SlotDetail &d = details[i];
        // The slot index is the position in details; a slot with no recognised hero never matches.
        if (d.hero_id && pick_set.contains(*d.hero_id)) matches.push_back({int(i), *d.hero_id, d.score});
    }
    emit shop_matches_changed(matches);
    // Matches are published even with auto-pick off, so the interface can still show targets.
    if (!pick_enabled) return;

    const double delay = picker_timing().click_delay;
#ifdef _WIN32
    std::optional<PointerReturn> pointer_return;
    // Only with matches and the system click, since an installed function moves no real pointer.
    // The pointer is restored when pointer_return leaves scope after the loop, or during unwinding
    // if a click throws.
    if (!matches.empty() && !_has_click_function()) pointer_return.emplace();
#endif
    for (const ShopMatch &m : matches) {
        qCInfo(lc_picker).noquote() << QString::asprintf("识别到目标英雄: %s (slot %d, score %.2f) → 点击购买",
                                                         qUtf8Printable(m.hero_id), m.slot_idx + 1, m.score);
        _click_slot(*config, m.slot_idx);
        emit hero_picked(m.hero_id);
        // Pauses after every click, including the last; the pause counts toward this scan's time
        // and so shortens the wait before the next scan.
        if (delay > 0) QThread::usleep(static_cast<unsigned long>(delay * 1e6));
    }
}

void AutoPicker::_maybe_accelerate_from_shop_change(const std::vector<SlotDetail> &details) {
    if (details.empty()) return;
    if (!_has_seen_shop_frame) {
        // The first scan recognises every slot: that is no change of the shop.
        _has_seen_shop_frame = true;
        return;
    }
    const auto changed =
        std::count_if(details.begin(), details.end(), [](const SlotDetail &d) { return !d.cache_hit; });
    // Counts slots recognised afresh rather than from cache; with a threshold of 3, a scan where 3
    // of 5 slots missed the cache opens the fast window just as a roll key does.
    if (changed >= picker_timing().shop_change_fast_slot_count) _refresh_fast_scan_window();
}

void AutoPicker::_emit_mode_status() {
    std::shared_ptr<const RegionConfig> config;
    {
        QMutexLocker lock(&_mutex);
        config = _config;
    }
    // Reports only the missing-calibration case; a usable config emits nothing here.
    if (!usable(config)) _report_region_missing();
}

void AutoPicker::_report_region_missing() { emit region_missing(); }

void AutoPicker::_log_ocr_results(const std::vector<SlotDetail> &details, const QSet<QString> &pick_set) const {
    if (details.empty()) {
        qCDebug(lc_picker) << "本轮 OCR 无识别结果";
        return;
    }
    QStringList parts;
    for (size_t i = 0; i < details.size(); ++i) {
        const SlotDetail &d = details[i];
        const QString hero = d.hero_id ? *d.hero_id : QStringLiteral("-");
        const bool target = d.hero_id && pick_set.contains(*d.hero_id);
        parts << QStringLiteral(
                     "S%1: raw='%2' -> %3 (%4, total=%5ms, shot=%6ms, prep=%7ms, infer=%8ms, match=%9ms, %10)")
                     .arg(int(i) + 1)
                     .arg(d.raw_text.isEmpty() ? QStringLiteral("-") : d.raw_text, hero,
                          QString::number(d.score, 'f', 2), format_ms(d.elapsed_ms), format_ms(d.screenshot_ms),
                          format_ms(d.preprocess_ms), format_ms(d.infer_ms), format_ms(d.match_ms))
                     .arg(target ? QStringLiteral("TARGET") : QStringLiteral("MISS"));
    }
    qCDebug(lc_picker).noquote() << QStringLiteral("本轮 OCR 结果 | %1").arg(parts.join(" | "));
}

void AutoPicker::_click_slot(const RegionConfig &config, int slot_idx) {
    const std::vector<QPoint> points = _ocr.resolve_native_slot_points(config);
    // An index outside the engine's points logs and skips the click without throwing, so the
    // remaining matches are still bought.
    if (slot_idx < 0 || slot_idx >= static_cast<int>(points.size())) {
        qCCritical(lc_picker, "无效的 slot_idx: %d", slot_idx);
        return;
    }
    const QPoint p = points[static_cast<size_t>(slot_idx)];
    _perform_click(p.x(), p.y());
    qCInfo(lc_picker, "已点击 slot %d 坐标 (%d, %d)", slot_idx + 1, p.x(), p.y());
}

void AutoPicker::_perform_click(int x, int y) {
    ClickFunction click;
    {
        QMutexLocker lock(&_mutex);
        // Copied under the lock and called outside it, so a slow click function, or one that calls
        // back into the picker, does not hold _mutex.
        click = _click;
    }
    if (click) {
        click(x, y);
        return;
    }
#ifdef _WIN32
    std::string error;
    // Throws into _tick and from there to run(), which ends the loop.
    if (!platform::send_left_click(x, y, &error)) throw UserError(QString::fromStdString(error));
#else
    // The flag is static, so the warning appears once per process across all pickers.
    if (!_platform_warned.exchange(true))
        qCWarning(lc_picker).noquote() << QStringLiteral("%1 合成鼠标输入：当前仅支持 Windows；已跳过自动点击")
                                              .arg(platform::MOUSE_INPUT_COMPONENT);
#endif
}

}  // namespace velkor
