// A feed from a hostile service: pictures that are bombs, 50 MB bodies, not pictures at all or
// cut short, and texts full of markup. The page must show its fallbacks and literal text, keep
// the interface thread free while they arrive, and keep its memory bounded.
#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>
#include <httplib.h>

#include "community/modal_driver.h"
#include "support/hostile_images.h"
#include "support/temp_dir.h"
#include "velkor/comment_line.h"
#include "velkor/community_api.h"
#include "velkor/community_common.h"
#include "velkor/image_cache.h"
#include "velkor/post_card.h"
#include "velkor/share_image.h"
#include "velkor/share_page.h"

using namespace velkor;
using namespace velkor::test;

namespace {

constexpr size_t FIFTY_MB = 50u * 1024 * 1024;

// Peak and current resident memory of this process, in MiB (from /proc/self/status).
double status_mib(const char *field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string(field).size())) / 1024.0;
    return 0;
}

// The longest gap between two turns of the interface thread's event loop while it runs.
class StallMeter : public QObject {
public:
    StallMeter() {
        clock_.start();
        timer_.setInterval(5);
        connect(&timer_, &QTimer::timeout, this, [this] {
            longest_ms = std::max(longest_ms, clock_.restart());
        });
        timer_.start();
    }
    qint64 longest_ms = 0;

private:
    QElapsedTimer clock_;
    QTimer timer_;
};

// The hostile service: a feed whose images are served by content providers, so that the 50 MB
// body is produced while it is sent and the service itself holds almost nothing.
class HostileService {
public:
    HostileService() {
        const std::string markup = R"(<h1>大标题</h1><img src="http://127.0.0.1:9/tracker.png"><a href="http://127.0.0.1:9/">点我</a>)";
        Json posts = Json::array();
        int id = 1;
        for (const char *image : {"/img/bomb.png", "/img/big.png", "/img/junk.png", "/img/cut.png", "/img/claims.png"})
            posts.push_back({{"id", id++}, {"body", std::string("图片 ") + image}, {"image_url", image},
                             {"author", {{"nickname", "<b>坏人</b>"}}}});
        posts.push_back({{"id", id++}, {"body", markup}, {"author", {{"username", "<i>x</i>"}}}});
        posts.push_back({{"id", id++}, {"body", std::string(1 << 20, 'w')}});
        feed_ = Json({{"posts", posts}}).dump();
        comments_ = Json({{"comments", {{{"id", 1}, {"body", markup}, {"author", {{"nickname", "<u>n</u>"}}}}}}}).dump();
        bomb_ = png_bomb().toStdString();
        cut_ = truncated(png_of(600, 400), 300).toStdString();
        claims_ = png_claiming(30000, 30000).toStdString();

        server_.Get("/api/v1/share/posts", [this](const httplib::Request &, httplib::Response &res) {
            res.set_content(feed_, "application/json");
        });
        server_.Get("/api/v1/comments", [this](const httplib::Request &, httplib::Response &res) {
            res.set_content(comments_, "application/json");
        });
        for (auto [path, body] : {std::pair{"/img/bomb.png", &bomb_}, std::pair{"/img/cut.png", &cut_},
                                  std::pair{"/img/claims.png", &claims_}})
            server_.Get(path, [body](const httplib::Request &, httplib::Response &res) { res.set_content(*body, "image/png"); });
        server_.Get("/img/junk.png", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("<html><body>not a picture</body></html>", "image/png");
        });
        server_.Get("/img/big.png", [this](const httplib::Request &, httplib::Response &res) {
            ++big_requests;
            res.set_content_provider(FIFTY_MB, "image/png", [](size_t offset, size_t length, httplib::DataSink &sink) {
                // A picture's signature, then nothing a decoder can use.
                std::string chunk(std::min<size_t>(length, 64 * 1024), 'z');
                if (offset == 0) chunk.replace(0, 8, "\x89PNG\r\n\x1a\n", 8);
                return sink.write(chunk.data(), chunk.size());
            });
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~HostileService() {
        server_.stop();
        thread_.join();
    }
    QString base_url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    std::atomic<int> big_requests{0};

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::string feed_, comments_, bomb_, cut_, claims_;
};

std::vector<SharePostCard *> cards(const SharePage &page) {
    std::vector<SharePostCard *> out;
    for (int i = 0; i < page.feed->count(); ++i)
        if (auto *card = qobject_cast<SharePostCard *>(page.feed->itemAt(i)->widget())) out.push_back(card);
    return out;
}

TEST(HostileContent, FallbacksAndLiteralTextWhileTheInterfaceStaysFree) {
    TempDataDir dir;
    HostileService service;
    CommunityClient client(service.base_url(), dir.file("session.json"));
    const double rss_before = status_mib("VmRSS:");

    StallMeter stalls;
    SharePage page(&client);
    page.resize(640, 900);
    page.show();
    ASSERT_TRUE(wait_until([&] { return cards(page).size() == 7; }, 20000));
    std::vector<QString> urls;
    for (SharePostCard *card : cards(page))
        if (card->image) urls.push_back(card->image->url());
    ASSERT_EQ(urls.size(), 5u);
    ImageCache *cache = ImageCache::instance();
    ASSERT_TRUE(wait_until([&] {
        for (const QString &url : urls)
            if (cache->in_flight(url)) return false;
        return service.big_requests > 0;
    }, 60000));
    QTest::qWait(200);
    const qint64 longest_stall = stalls.longest_ms;
    const double peak = status_mib("VmHWM:");
    std::printf("hostile feed: longest interface stall %lld ms, memory %.0f MiB before, peak %.0f MiB\n",
                static_cast<long long>(longest_stall), rss_before, peak);
    RecordProperty("longest_stall_ms", int(longest_stall));
    RecordProperty("peak_rss_mib", int(peak));

    // Every hostile picture leaves its thumbnail on the placeholder, at the placeholder's width.
    for (SharePostCard *card : cards(page)) {
        if (!card->image) continue;
        SCOPED_TRACE(card->image->url().toStdString());
        EXPECT_FALSE(card->image->has_image());
        EXPECT_EQ(card->image->width(), 200);
        EXPECT_TRUE(cache->cached(card->image->url()).isNull());
    }
    // Markup is shown as it was written, never interpreted.
    auto all = cards(page);
    EXPECT_TRUE(all[0]->meta_label->text().startsWith("<b>坏人</b> · "));
    EXPECT_TRUE(all[5]->body_label->text().startsWith("<h1>大标题</h1><img src="));
    EXPECT_EQ(all[5]->body_label->textFormat(), Qt::PlainText);
    EXPECT_EQ(all[5]->meta_label->text(), "<i>x</i> · ");
    // A megabyte of text is cut to what a card can lay out.
    EXPECT_LE(all[6]->body_label->text().size(), MAX_SHOWN_TEXT + 1);
    ASSERT_TRUE(wait_until([&] { return !all[5]->findChildren<CommentLine *>().isEmpty(); }));
    CommentLine *line = all[5]->findChildren<CommentLine *>().front();
    EXPECT_TRUE(line->text_label->text().startsWith("<u>n</u>：<h1>大标题</h1>"));
    EXPECT_EQ(line->text_label->textFormat(), Qt::PlainText);

    // The preview of a bomb keeps its loading text.
    ImagePreviewDialog preview(urls[0]);
    QTest::qWait(300);
    EXPECT_EQ(preview.preview->text(), "正在加载图片...");

    // Goals: no stall over 100 ms, under 300 MB. Asserted loosely here (a bomb decoded on the
    // interface thread would stall for seconds); bench_hostile_feed measures them.
    EXPECT_LT(longest_stall, 1000);
    EXPECT_LT(peak, 300.0);
}

}  // namespace
