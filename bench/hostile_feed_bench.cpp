// The share feed against a hostile service (a decompression bomb, a 50 MB body, bytes that are
// no picture, a cut-off picture, a header claiming 30000 x 30000 pixels, markup and a megabyte of
// text), and the same feed with ordinary pictures as the baseline. Each run builds a share page,
// lets the feed and every picture arrive, and reports:
//
//   longest_stall_ms — the longest gap between two 5 ms ticks of the interface thread (goal: 100)
//   peak_rss_mib     — the process's peak resident memory so far (goal: under 300)
//
// Run offscreen: QT_QPA_PLATFORM=offscreen build/bench/bench_hostile_feed
#include <algorithm>
#include <fstream>
#include <memory>
#include <string>

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include "support/hostile_service.h"
#include "velkor/core/community/community_client.h"
#include "velkor/core/base/image_cache.h"
#include "velkor/ui/community/share_post_card.h"
#include "velkor/ui/community/share_image.h"
#include "velkor/ui/community/share_page.h"

using namespace velkor;

namespace {

double peak_rss_mib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

std::vector<QString> image_urls(const SharePage &page) {
    std::vector<QString> urls;
    for (int i = 0; i < page.feed->count(); ++i)
        if (auto *card = qobject_cast<SharePostCard *>(page.feed->itemAt(i)->widget()))
            if (card->image) urls.push_back(card->image->url());
    return urls;
}

void run_feed(benchmark::State &state, bool benign) {
    qint64 longest = 0;
    for (auto _ : state) {
        test::HostileService service(benign);
        QTemporaryDir dir;
        auto client = std::make_shared<CommunityClient>(service.base_url(), dir.filePath("session.json"));
        QElapsedTimer clock;
        QTimer ticks;
        ticks.setInterval(5);
        QObject::connect(&ticks, &QTimer::timeout, [&] { longest = std::max(longest, clock.restart()); });
        SharePage page(client);
        page.resize(640, 900);
        page.show();
        QTest::qWait(50);  // the first paint (fonts, style) is not part of what arrives
        clock.start();
        ticks.start();
        page.refresh();
        ImageCache *cache = ImageCache::instance();
        QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired()) {
            std::vector<QString> urls = image_urls(page);
            const bool done =
                urls.size() == 5 && service.big_requests > 0 &&
                std::none_of(urls.begin(), urls.end(), [&](const QString &u) { return cache->in_flight(u); });
            if (done) break;
            QTest::qWait(5);
        }
        QTest::qWait(200);
        ticks.stop();
        QThreadPool::globalInstance()->waitForDone(30000);  // no task outlives the client
    }
    state.counters["longest_stall_ms"] = double(longest);
    state.counters["peak_rss_mib"] = peak_rss_mib();
}

void BM_BenignFeed(benchmark::State &state) { run_feed(state, true); }
void BM_HostileFeed(benchmark::State &state) { run_feed(state, false); }

BENCHMARK(BM_BenignFeed)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileFeed)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir data;
    qputenv("VELKOR_APP_DATA_DIR", data.path().toUtf8());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
