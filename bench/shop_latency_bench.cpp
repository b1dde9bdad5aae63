// Shop-change latency at the fast poll interval: a picture of the shop on the screen changes all
// five slots right after the reroll key, and the time from the new names being on the screen to
// the overlay's badge being on the screen over the target's new slot is measured, with the real
// capture, model, picker and overlay. Reports p50 and p95 over VELKOR_BENCH_CHANGES changes
// (default 60). Run it under a display, e.g. tests/support/run-with-xvfb build/bench/bench_shop_latency.
// ONNX Runtime uses one thread unless VELKOR_OCR_ORT_INTRA_THREADS says otherwise.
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

HeroNameTable hero_names() {
    return {{"TFT17_Jinx", "金克丝"},       {"TFT17_Akali", "阿卡丽"},    {"TFT17_Briar", "贝蕾亚"},
            {"TFT17_Belveth", "卑尔维斯"},  {"TFT17_Graves", "格雷福斯"}, {"TFT17_Ezreal", "伊泽瑞尔"},
            {"TFT17_Milio", "米利欧"},      {"TFT17_Gragas", "古拉加斯"}, {"TFT17_Urgot", "厄加特"},
            {"TFT17_MissFortune", "厄运小姐"}, {"TFT17_Bard", "巴德"},    {"TFT17_Rammus", "拉莫斯"}};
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

double percentile(std::vector<double> sorted, double p) {
    std::sort(sorted.begin(), sorted.end());
    const double rank = p * double(sorted.size() - 1);
    const size_t lo = size_t(rank), hi = std::min(lo + 1, sorted.size() - 1);
    return sorted[lo] + (sorted[hi] - sorted[lo]) * (rank - double(lo));
}

void BM_ShopChangeToBadge(benchmark::State &state) {
    static int argc = 1;
    static char name[] = "bench_shop_latency";
    static char *argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("VELKOR_OCR_ORT_INTRA_THREADS")) qputenv("VELKOR_OCR_ORT_INTRA_THREADS", "1");
    if (qEnvironmentVariableIsEmpty("VELKOR_OCR_ORT_INTER_THREADS")) qputenv("VELKOR_OCR_ORT_INTER_THREADS", "1");
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen" || qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs an X display (run under Xvfb)");
        return;
    }
    static QApplication app(argc, argv);
    const int changes = std::max(1, qEnvironmentVariableIntValue("VELKOR_BENCH_CHANGES") ?: 60);

    // A compositing manager, as on a real desktop, so the translucent overlay blends over the shop.
    QProcess compositor;
    compositor.start("xcompmgr", {});
    compositor.waitForStarted(2000);

    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect geometry = screen->geometry();
    const ShopPicture shop_a = render_shop_picture(SHOP_A, geometry.size());
    const ShopPicture shop_b = render_shop_picture(SHOP_B, geometry.size());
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
    const QColor badge = overlay.badge().pixelColor(ShopIndicatorOverlay::ICON_SIZE / 2, ShopIndicatorOverlay::ICON_SIZE / 2);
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

BENCHMARK(BM_ShopChangeToBadge)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
