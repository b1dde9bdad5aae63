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
#include "support/hostile_service.h"
#include "support/sanitizer_build.h"
#include "support/temp_dir.h"
#include "velkor/ui/community/comment_line.h"
#include "velkor/core/community/community_client.h"
#include "velkor/ui/community/community_common.h"
#include "velkor/core/base/image_cache.h"
#include "velkor/ui/community/share_post_card.h"
#include "velkor/ui/community/share_image.h"
#include "velkor/ui/community/share_page.h"

using namespace velkor;
using namespace velkor::test;

namespace {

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
        connect(&timer_, &QTimer::timeout, this, [this] { longest_ms = std::max(longest_ms, clock_.restart()); });
        timer_.start();
    }
    qint64 longest_ms = 0;

private:
    QElapsedTimer clock_;
    QTimer timer_;
};

std::vector<SharePostCard *> cards(const SharePage &page) {
    std::vector<SharePostCard *> out;
    for (int i = 0; i < page.feed->count(); ++i)
        if (auto *card = qobject_cast<SharePostCard *>(page.feed->itemAt(i)->widget())) out.push_back(card);
    return out;
}

TEST(HostileContent, OutsideTextIsCutAfterFourThousandCharacters) {
    const QString full = QString("评").repeated(4000);
    struct Case {
        QString text, shown;
    };
    const Case cases[] = {
        {full, full},
        {full + "论", full + "…"},
        {full + "论论", full + "…"},
        {"", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(shown_text(c.text), c.shown) << c.text.size();
}

TEST(HostileContent, FallbacksAndLiteralTextWhileTheInterfaceStaysFree) {
    TempDataDir dir;
    HostileService service;
    auto client = std::make_shared<CommunityClient>(service.base_url(), dir.file("session.json"));
    TasksDone tasks_done;
    const double rss_before = status_mib("VmRSS:");

    StallMeter stalls;
    SharePage page(client);
    page.resize(640, 900);
    page.show();
    ASSERT_TRUE(wait_until([&] { return cards(page).size() == 7; }, 20000));
    std::vector<QString> urls;
    for (SharePostCard *card : cards(page))
        if (card->image) urls.push_back(card->image->url());
    ASSERT_EQ(urls.size(), 5u);
    ImageCache *cache = ImageCache::instance();
    ASSERT_TRUE(wait_until(
        [&] {
            for (const QString &url : urls)
                if (cache->in_flight(url)) return false;
            return service.big_requests > 0;
        },
        60000));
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
    if (test::memory_ceilings_hold) {
        EXPECT_LT(peak, 300.0);
    }
}

}  // namespace
