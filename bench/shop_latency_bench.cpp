// Shop-change latency at the fast poll interval: a picture of the shop on the screen changes all
// five slots right after the reroll key, and the time from the new names being on the screen to
// the overlay's badge being on the screen over the target's new slot is measured, with the real
// capture, model, picker and overlay. Reports p50 and p95 over VELKOR_BENCH_CHANGES changes
// (default 60). Run it under a display, e.g. tests/support/run-with-xvfb build/bench/bench_shop_latency.
// ONNX Runtime uses one thread unless VELKOR_OCR_ORT_INTRA_THREADS says otherwise. A second run
// draws the new names in from left to right over about 150 ms, as a card animation does, and
// counts any match or click of a hero other than the one being drawn. VELKOR_BENCH_NAME_PX sets
// the names' size (default 22; 11 and 13 are the names of laptop screens).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <time.h>
#include <vector>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QPainter>
#include <QScreen>

#include "shop_picture.h"
#include "velkor/core/shop/auto_picker.h"
#include "velkor/core/shop/ocr_engine.h"
#include "velkor/core/base/config.h"
#include "velkor/ui/shop/shop_indicator_overlay.h"

namespace {

using namespace velkor;

// Every slot changes between the two shops; the target (金克丝) moves from slot 1 to slot 4.
const QStringList SHOP_A{"金克丝", "阿卡丽", "贝蕾亚", "卑尔维斯", "格雷福斯"};
const QStringList SHOP_B{"伊泽瑞尔", "米利欧", "古拉加斯", "金克丝", "厄加特"};
const QString TARGET = QStringLiteral("TFT17_Jinx");
const QStringList SHOP_LISTS[2] = {SHOP_A, SHOP_B};

HeroNameTable hero_names() {
    return {{"TFT17_Jinx", "金克丝"},          {"TFT17_Akali", "阿卡丽"},    {"TFT17_Briar", "贝蕾亚"},
            {"TFT17_Belveth", "卑尔维斯"},     {"TFT17_Graves", "格雷福斯"}, {"TFT17_Ezreal", "伊泽瑞尔"},
            {"TFT17_Milio", "米利欧"},         {"TFT17_Gragas", "古拉加斯"}, {"TFT17_Urgot", "厄加特"},
            {"TFT17_MissFortune", "厄运小姐"}, {"TFT17_Bard", "巴德"},       {"TFT17_Rammus", "拉莫斯"}};
}

QString hero_id_of(const QString &name) {
    for (const auto &[id, n] : hero_names())
        if (n == name) return id;
    return {};
}

bool looks_like(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 40;
}

// One pixel of the screen; the request is a round trip, so everything drawn before has arrived.
QColor screen_pixel(QPoint p) {
    return QGuiApplication::primaryScreen()->grabWindow(0, p.x(), p.y(), 1, 1).toImage().pixelColor(0, 0);
}

// Processes events until `cond` holds, polling every `step_ms`; false after `timeout_ms`.
template <typename Cond>
bool wait_until(Cond cond, int timeout_ms, int step_ms = 4) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > timeout_ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, step_ms);
        QThread::msleep(step_ms);
    }
    return true;
}

// The shop with `names` on a screen of `size`, its names as large as VELKOR_BENCH_NAME_PX says.
ShopPicture shop_picture(const QStringList &names, QSize size) {
    const int name_pixels = qEnvironmentVariableIntValue("VELKOR_BENCH_NAME_PX");
    return render_shop_picture(names, size, {}, name_pixels > 0 ? name_pixels : 22);
}

double percentile(std::vector<double> sorted, double p) {
    std::sort(sorted.begin(), sorted.end());
    const double rank = p * double(sorted.size() - 1);
    const size_t lo = size_t(rank), hi = std::min(lo + 1, sorted.size() - 1);
    return sorted[lo] + (sorted[hi] - sorted[lo]) * (rank - double(lo));
}

// The one application object of the process, made on first use; false (and the benchmark skipped)
// without an X display.
bool start_application(benchmark::State &state) {
    static int argc = 1;
    static char name[] = "bench_shop_latency";
    static char *argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("VELKOR_OCR_ORT_INTRA_THREADS")) qputenv("VELKOR_OCR_ORT_INTRA_THREADS", "1");
    if (qEnvironmentVariableIsEmpty("VELKOR_OCR_ORT_INTER_THREADS")) qputenv("VELKOR_OCR_ORT_INTER_THREADS", "1");
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen" || qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs an X display (run under Xvfb)");
        return false;
    }
    static QApplication app(argc, argv);
    return true;
}

void BM_ShopChangeToBadge(benchmark::State &state) {
    if (!start_application(state)) return;
    const int changes = std::max(1, qEnvironmentVariableIntValue("VELKOR_BENCH_CHANGES") ?: 60);

    // A compositing manager, as on a real desktop, so the translucent overlay blends over the shop.
    QProcess compositor;
    compositor.start("xcompmgr", {});
    compositor.waitForStarted(2000);

    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect geometry = screen->geometry();
    const ShopPicture shop_a = shop_picture(SHOP_A, geometry.size());
    const ShopPicture shop_b = shop_picture(SHOP_B, geometry.size());
    const QPixmap pixmap_a = QPixmap::fromImage(shop_a.image), pixmap_b = QPixmap::fromImage(shop_b.image);
    QLabel shop;
    shop.setWindowFlags(Qt::FramelessWindowHint);
    shop.setGeometry(geometry);
    shop.setPixmap(pixmap_a);
    shop.show();
    wait_until([&] { return looks_like(screen_pixel({5, 5}), SHOP_PICTURE_BACKGROUND); }, 5000);

    const RegionConfig config = shop_a.region_config(screen->name(), geometry);
    OCREngine engine;
    engine.set_hero_names(hero_names());
    AutoPicker picker(engine);
    ShopIndicatorOverlay overlay;
    overlay.update_region_config(config);
    QObject::connect(&picker, &AutoPicker::shop_matches_changed, &overlay, &ShopIndicatorOverlay::update_matches);
    const QColor badge =
        overlay.badge().pixelColor(ShopIndicatorOverlay::ICON_SIZE / 2, ShopIndicatorOverlay::ICON_SIZE / 2);
    const QPoint slot_a = shop_a.buy_points[0], slot_b = shop_b.buy_points[3];

    picker.set_pick_list({TARGET});
    picker.set_region_config(config);
    if (!wait_until([&] { return looks_like(screen_pixel(slot_a), badge); }, 60000)) {
        state.SkipWithError("the first shop was never marked");
        return;
    }

    std::mt19937 random(17);
    std::uniform_int_distribution<int> phase_ms(0, 400);
    std::vector<double> latencies;
    int missed = 0;
    for (auto _ : state) {
        for (int i = 0; i < changes; ++i) {
            const bool to_b = i % 2 == 0;
            const QPoint from = to_b ? slot_a : slot_b, to = to_b ? slot_b : slot_a;
            // A random moment within the poll cycle, as a person's reroll would be.
            wait_until([] { return false; }, phase_ms(random));
            picker.notify_roll_key_pressed();
            shop.setPixmap(to_b ? pixmap_b : pixmap_a);
            shop.repaint();
            screen_pixel(to);  // a round trip: the new names are on the screen from here on
            QElapsedTimer latency;
            latency.start();
            const bool seen = wait_until([&] { return looks_like(screen_pixel(to), badge); }, 3000, 2);
            if (!seen) {
                ++missed;
                continue;
            }
            latencies.push_back(double(latency.nsecsElapsed()) / 1e6);
            // The old marker goes with the same overlay update.
            wait_until([&] { return !looks_like(screen_pixel(from), badge); }, 1000);
        }
    }
    picker.stop_scanning();

    // The scan's own cost, without the wait for the next poll: five changed slots recognised in
    // one batch, wall and thread CPU time (CPU time shows the work whatever else the machine runs).
    std::vector<double> scan_wall, scan_cpu;
    const std::vector<QRect> rects = engine.resolve_native_ocr_rects(config);
    for (int i = 0; i < 20; ++i) {
        shop.setPixmap(i % 2 ? pixmap_a : pixmap_b);
        shop.repaint();
        screen_pixel(slot_a);
        timespec cpu0{}, cpu1{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
        QElapsedTimer wall;
        wall.start();
        engine.recognize_all_details(rects);
        scan_wall.push_back(double(wall.nsecsElapsed()) / 1e6);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
        scan_cpu.push_back(double(cpu1.tv_sec - cpu0.tv_sec) * 1e3 + double(cpu1.tv_nsec - cpu0.tv_nsec) / 1e6);
    }
    compositor.terminate();
    compositor.waitForFinished(2000);
    if (latencies.empty()) {
        state.SkipWithError("no change was ever marked");
        return;
    }
    const double p50 = percentile(latencies, 0.50), p95 = percentile(latencies, 0.95);
    const double worst = *std::max_element(latencies.begin(), latencies.end());
    state.counters["changes"] = double(latencies.size());
    state.counters["missed"] = missed;
    state.counters["p50_ms"] = p50;
    state.counters["p95_ms"] = p95;
    state.counters["max_ms"] = worst;
    state.counters["scan_p50_ms"] = percentile(scan_wall, 0.5);
    state.counters["scan_cpu_p50_ms"] = percentile(scan_cpu, 0.5);
    std::printf("shop change -> badge over %zu changes (%d missed): p50 %.0f ms, p95 %.0f ms, max %.0f ms\n",
                latencies.size(), missed, p50, p95, worst);
    std::printf("one scan of five changed slots: p50 %.0f ms wall, %.0f ms thread CPU (fast poll interval %.0f ms)\n",
                percentile(scan_wall, 0.5), percentile(scan_cpu, 0.5), picker_timing().fast_poll_interval * 1000);
}

// The frames of a shop whose names draw in from left to right, as a card animation does: frame k
// of `count` shows the first (k + 1) / count of each name's ink over the card without a name.
std::vector<QPixmap> drawing_in_frames(const ShopPicture &shop, const ShopPicture &blank, int count) {
    std::vector<int> ink_right;
    for (const QRect &r : shop.name_rects) {
        int right = r.left();
        for (int x = r.left(); x <= r.right(); ++x)
            for (int y = r.top(); y <= r.bottom(); ++y)
                if (shop.image.pixel(x, y) != blank.image.pixel(x, y)) right = x;
        ink_right.push_back(right);
    }
    std::vector<QPixmap> frames;
    for (int k = 0; k < count; ++k) {
        QImage frame = shop.image.copy();
        QPainter p(&frame);
        for (std::size_t i = 0; i < shop.name_rects.size(); ++i) {
            const QRect &r = shop.name_rects[i];
            const int cut = r.left() + (ink_right[i] + 1 - r.left()) * (k + 1) / count;
            const QRect hidden(QPoint(cut, r.top()), r.bottomRight());
            if (hidden.isValid()) p.drawImage(hidden.topLeft(), blank.image, hidden);
        }
        p.end();
        frames.push_back(QPixmap::fromImage(frame));
    }
    return frames;
}

// The same change, but every name draws in over about 150 ms from an empty shop. Every hero of
// both shops is a target and auto-pick is on, so any frame read as a hero shows up as a match and
// a click: a match or click of a hero that is not the one drawn in that slot counts as wrong.
// Latency is from the first frame and from the last (whole names) to the badge on the target.
void BM_DrawingInShopToBadge(benchmark::State &state) {
    if (!start_application(state)) return;
    const int changes = std::max(1, qEnvironmentVariableIntValue("VELKOR_BENCH_CHANGES") ?: 60);
    constexpr int FRAMES = 10, FRAME_MS = 15;  // about 150 ms

    QProcess compositor;
    compositor.start("xcompmgr", {});
    compositor.waitForStarted(2000);

    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect geometry = screen->geometry();
    const ShopPicture shops[2] = {shop_picture(SHOP_A, geometry.size()), shop_picture(SHOP_B, geometry.size())};
    const ShopPicture blank = shop_picture({"", "", "", "", ""}, geometry.size());
    const std::vector<QPixmap> frames[2] = {drawing_in_frames(shops[0], blank, FRAMES),
                                            drawing_in_frames(shops[1], blank, FRAMES)};
    const QPixmap blank_pixmap = QPixmap::fromImage(blank.image);
    QLabel shop;
    shop.setWindowFlags(Qt::FramelessWindowHint);
    shop.setGeometry(geometry);
    shop.setPixmap(blank_pixmap);
    shop.show();
    wait_until([&] { return looks_like(screen_pixel({5, 5}), SHOP_PICTURE_BACKGROUND); }, 5000);

    const RegionConfig config = shops[0].region_config(screen->name(), geometry);
    OCREngine engine;
    engine.set_hero_names(hero_names());
    AutoPicker picker(engine);
    picker.set_click_function([](int, int) {});
    ShopIndicatorOverlay overlay;
    overlay.update_region_config(config);
    QObject::connect(&picker, &AutoPicker::shop_matches_changed, &overlay, &ShopIndicatorOverlay::update_matches);
    const QColor badge =
        overlay.badge().pixelColor(ShopIndicatorOverlay::ICON_SIZE / 2, ShopIndicatorOverlay::ICON_SIZE / 2);

    // Which shop is being drawn (-1: the empty one); matches and clicks are judged against it.
    int drawn = -1;
    int wrong_matches = 0, wrong_clicks = 0, clicks = 0, scans = 0;
    QObject::connect(&picker, &AutoPicker::shop_matches_changed, [&](const ShopMatches &matches) {
        ++scans;
        if (drawn < 0) return;  // the empty shop, or the last scans of the one before
        for (const ShopMatch &m : matches)
            if (m.hero_id != hero_id_of(SHOP_LISTS[drawn][m.slot_idx])) ++wrong_matches;
    });
    QObject::connect(&picker, &AutoPicker::hero_picked, [&](const QString &hero) {
        if (drawn < 0) return;
        ++clicks;
        bool in_shop = false;
        if (drawn >= 0)
            for (const QString &n : SHOP_LISTS[drawn]) in_shop = in_shop || hero_id_of(n) == hero;
        if (!in_shop) ++wrong_clicks;
    });
    QSet<QString> everyone;
    for (const auto &entry : hero_names()) everyone.insert(entry.first);
    picker.set_pick_list(everyone);
    picker.set_region_config(config);
    picker.start_picking();
    // Ready once the empty shop has been read (the model is loaded then).
    if (!wait_until([&] { return scans >= 3; }, 60000)) {
        state.SkipWithError("the scanner never started");
        return;
    }

    std::mt19937 random(17);
    std::uniform_int_distribution<int> phase_ms(0, 400);
    std::vector<double> from_first, from_last;
    int missed = 0;
    for (auto _ : state) {
        for (int i = 0; i < changes; ++i) {
            const int next = i % 2;
            const QPoint target = shops[next].buy_points[next == 0 ? 0 : 3];
            // Back to the empty shop, read as empty, before the next names draw in.
            drawn = -1;
            shop.setPixmap(blank_pixmap);
            shop.repaint();
            screen_pixel(target);
            wait_until([&] { return !looks_like(screen_pixel(target), badge); }, 3000);
            scans = 0;
            wait_until([&] { return scans >= 2; }, 3000);
            wait_until([] { return false; }, phase_ms(random));
            picker.notify_roll_key_pressed();
            drawn = next;
            QElapsedTimer first, last;
            first.start();
            for (int k = 0; k < FRAMES; ++k) {
                QElapsedTimer frame;
                frame.start();
                shop.setPixmap(frames[next][std::size_t(k)]);
                shop.repaint();
                screen_pixel(target);
                if (k == 0) first.start();
                if (k + 1 < FRAMES) wait_until([&] { return frame.elapsed() >= FRAME_MS; }, FRAME_MS + 50, 1);
            }
            last.start();
            if (!wait_until([&] { return looks_like(screen_pixel(target), badge); }, 3000, 2)) {
                ++missed;
                continue;
            }
            from_first.push_back(double(first.nsecsElapsed()) / 1e6);
            from_last.push_back(double(last.nsecsElapsed()) / 1e6);
        }
    }
    picker.stop_scanning();
    compositor.terminate();
    compositor.waitForFinished(2000);
    if (from_last.empty()) {
        state.SkipWithError("no change was ever marked");
        return;
    }
    state.counters["changes"] = double(from_last.size());
    state.counters["missed"] = missed;
    state.counters["p50_from_last_ms"] = percentile(from_last, 0.50);
    state.counters["p95_from_last_ms"] = percentile(from_last, 0.95);
    state.counters["p95_from_first_ms"] = percentile(from_first, 0.95);
    state.counters["wrong_matches"] = wrong_matches;
    state.counters["wrong_clicks"] = wrong_clicks;
    std::printf(
        "names drawing in over %d ms -> badge over %zu changes (%d missed): from the whole names p50 %.0f ms, "
        "p95 %.0f ms; from the first frame p50 %.0f ms, p95 %.0f ms\n",
        (FRAMES - 1) * FRAME_MS, from_last.size(), missed, percentile(from_last, 0.5), percentile(from_last, 0.95),
        percentile(from_first, 0.5), percentile(from_first, 0.95));
    std::printf("wrong heroes while drawing in: %d matches, %d of %d clicks\n", wrong_matches, wrong_clicks, clicks);
}

BENCHMARK(BM_ShopChangeToBadge)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DrawingInShopToBadge)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
