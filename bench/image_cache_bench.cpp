// Image cache: how fast finished downloads reach the interface thread.
//
//   BM_Drain100         — 100 downloads already finished; the drain calls that deliver all of them
//                         (four ticks of at most 30).
//   BM_Deliver100       — from 100 get() calls of new URLs to the last image_ready, with the real
//                         35 ms timer and six download threads against a local server.
//   BM_GetFromMemory    — a repeated lookup of an image already in memory.
//   BM_GetFromDisk      — the first lookup of an image whose file is on disk (read and decode).
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include "velkor/core/base/image_cache.h"

using namespace velkor;

namespace {

constexpr int URL_COUNT = 100;

std::string icon_bytes() {
    QImage image(64, 64, QImage::Format_ARGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) image.setPixel(x, y, qRgba(x * 4, y * 4, (x ^ y) * 4, 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// A local icon server: every path answers with the same 64 x 64 PNG.
class IconServer {
public:
    IconServer() : body_(icon_bytes()) {
        server_.Get(R"(/icons/.*)",
                    [this](const httplib::Request &, httplib::Response &res) { res.set_content(body_, "image/png"); });
        // Without it, Nagle's algorithm on the server and delayed acknowledgements on the client add
        // about 40 ms to every response on a kept-alive connection, which real CDNs do not.
        server_.set_tcp_nodelay(true);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~IconServer() {
        server_.stop();
        thread_.join();
    }
    QStringList urls(int round) const {
        QStringList out;
        for (int i = 0; i < URL_COUNT; ++i)
            out << QStringLiteral("http://127.0.0.1:%1/icons/%2-%3.png").arg(port_).arg(round).arg(i);
        return out;
    }
    std::size_t body_size() const { return body_.size(); }

private:
    std::string body_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

// The Qt application object the cache's timer and signals need, made on the benchmark thread when
// the first benchmark starts; proxy variables are cleared so requests stay on this machine.
void ensure_application() {
    static int argc = 1;
    static char name[] = "bench_image_cache";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = [] {
        for (const char *variable :
             {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
            qunsetenv(variable);
        return new QCoreApplication(argc, argv);
    }();
    (void)app;
}

IconServer &server() {
    ensure_application();
    static IconServer instance;
    return instance;
}

void wait_pending(const ImageCache &cache, std::size_t count) {
    while (cache.pending_completions() < count) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void BM_Drain100(benchmark::State &state) {
    ensure_application();
    int round = 0;
    int ticks = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        auto cache = std::make_unique<ImageCache>(ImageCacheOptions{dir.path(), ImageCache::DOWNLOAD_THREADS, 0});
        int delivered = 0;
        QObject::connect(cache.get(), &ImageCache::image_ready, [&delivered] { ++delivered; });
        for (const QString &url : server().urls(round++)) cache->get(url);
        wait_pending(*cache, URL_COUNT);
        ticks = 0;
        QElapsedTimer clock;
        clock.start();
        while (delivered < URL_COUNT) {
            cache->drain();
            ++ticks;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        cache.reset();
    }
    state.counters["ticks"] = ticks;
    state.counters["images"] = benchmark::Counter(double(state.iterations()) * URL_COUNT, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Drain100)->Unit(benchmark::kMicrosecond)->Iterations(20)->UseManualTime();

void BM_Deliver100(benchmark::State &state) {
    ensure_application();
    int round = 1000;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto cache = std::make_unique<ImageCache>(ImageCacheOptions{dir.path()});
        int delivered = 0;
        QObject::connect(cache.get(), &ImageCache::image_ready, [&delivered] { ++delivered; });
        const QStringList urls = server().urls(round++);
        state.ResumeTiming();
        for (const QString &url : urls) cache->get(url);
        while (delivered < URL_COUNT) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        state.PauseTiming();
        cache.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Deliver100)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_GetFromMemory(benchmark::State &state) {
    ensure_application();
    QTemporaryDir dir;
    ImageCache cache(ImageCacheOptions{dir.path(), 1, 0});
    const QString url = server().urls(5000).front();
    cache.get(url);
    wait_pending(cache, 1);
    cache.drain();
    for (auto _ : state) benchmark::DoNotOptimize(cache.get(url));
}
BENCHMARK(BM_GetFromMemory);

void BM_GetFromDisk(benchmark::State &state) {
    ensure_application();
    QTemporaryDir dir;
    const QString url = server().urls(6000).front();
    {
        ImageCache warm(ImageCacheOptions{dir.path(), 1, 0});
        warm.get(url);
        wait_pending(warm, 1);
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto cache = std::make_unique<ImageCache>(ImageCacheOptions{dir.path(), 1, 0});
        state.ResumeTiming();
        benchmark::DoNotOptimize(cache->get(url));
        state.PauseTiming();
        cache.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GetFromDisk)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
