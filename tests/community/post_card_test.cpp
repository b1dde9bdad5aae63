// Post cards, comment lines and the image widgets against a canned community service.
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPushButton>

#include "community/community_fixture.h"
#include "support/hostile_images.h"
#include "velkor/ui/community/comment_line.h"
#include "velkor/ui/community/community_common.h"
#include "velkor/core/base/image_cache.h"
#include "velkor/ui/community/share_post_card.h"
#include "velkor/ui/community/share_image.h"

using namespace velkor;
using namespace velkor::test;

namespace {

// Both the thread listing (GET, addressed by `target_type` and `target_id` in the query) and new
// comments or replies (POST) go to this one path, so `server.count(COMMENTS)` counts both kinds of
// request together.
constexpr const char *COMMENTS = "/api/v1/comments";

// Each card is built with the fixture's signed-in client and a reload callback that only counts
// its calls. This lets a test tell an action that reloads the whole feed apart from one that
// updates only the card.
class PostCardTest : public CommunityFixture {
protected:
    int reloads = 0;
    // Every card gets this callback. It captures the fixture, which outlives every card made
    // inside a test body.
    std::function<void()> reload = [this] { ++reloads; };

    // The post text goes through the throwing `Json::parse` and then `Post::from_json`, so a
    // malformed case fails loudly. A new card starts loading its own comments without being asked:
    // four cards give four GETs in the first test.
    std::unique_ptr<SharePostCard> card(const char *post_json) {
        return std::make_unique<SharePostCard>(client, Post::from_json(Json::parse(post_json)), reload);
    }
    // Each comment line is rendered as "objectName|text", so one comparison checks the order, the
    // nesting (shareComment or shareReply) and the shown text. Widgets in the area that are not
    // comment lines are skipped.
    static QStringList lines(const SharePostCard &card) {
        QStringList out;
        for (QWidget *widget : list_widgets(card.comment_area))
            if (auto *line = qobject_cast<CommentLine *>(widget))
                out << line->objectName() + "|" + line->text_label->text();
        return out;
    }
    // Polls until the thread matches exactly, giving up after `wait_until`'s default of 8000 ms.
    bool wait_lines(const SharePostCard &card, const QStringList &expected) {
        return wait_until([&] { return lines(card) == expected; });
    }
    // The image at `path` of the canned service, served as a PNG.
    QString serve_png(const std::string &path, const QByteArray &bytes) {
        // This replaces any earlier canned GET answer for `path`. The returned absolute URL is
        // what a card's image reports as its url.
        server.set("GET", path, reply(200, bytes.toStdString(), "image/png"));
        return QString::fromStdString(server.base_url() + path);
    }
};

TEST_F(PostCardTest, CardShowsAuthorTimeTextCountsAndLoadsItsComments) {
    // An empty thread, so each card's comment load succeeds and adds nothing.
    server.set_json("GET", COMMENTS, R"({"comments": []})");
    struct Case {
        const char *post;
        const char *meta, *body, *like, *comment;
    };
    // The meta line is the author name, " · " and the time. A post with no time therefore keeps
    // the trailing " · ", as in "bob · ". The like text turns from "点赞" to "已赞" only when liked.
    const Case cases[] = {
        {R"({"id": 7, "author": {"nickname": "阿米", "username": "amy"}, "created_at": "2026-12-15 20:01",
             "body": "运营思路", "liked": true, "like_count": 3, "comment_count": 2})",
         "阿米 · 2026-12-15 20:01", "运营思路", "已赞 3", "评论 2"},
        {R"({"id": 8, "author": {"username": "bob"}, "body": "x"})", "bob · ", "x", "点赞 0", "评论 0"},
        {R"({"id": 9, "author": {"nickname": null, "username": ""}, "created_at": "昨天",
             "body": "<b>粗</b><img src=\"http://127.0.0.1:1/x.png\"><a href=\"x\">链接</a>"})",
         "用户 · 昨天", "<b>粗</b><img src=\"http://127.0.0.1:1/x.png\"><a href=\"x\">链接</a>", "点赞 0", "评论 0"},
        {R"({"id": 10})", "用户 · ", "", "点赞 0", "评论 0"},
    };
    // Each card is destroyed at the end of its turn, but its comment GET still reaches the server
    // and is counted below.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.post);
        auto post = card(c.post);
        EXPECT_EQ(post->objectName(), "shareCard");
        EXPECT_EQ(post->meta_label->objectName(), "shareMuted");
        EXPECT_EQ(post->meta_label->text(), QString::fromUtf8(c.meta));
        EXPECT_EQ(post->body_label->objectName(), "shareBody");
        EXPECT_EQ(post->body_label->text(), QString::fromUtf8(c.body));
        // The markup in case 9 must appear literally. Plain text format and disabled external
        // links keep the `<img>` and `<a>` inert.
        EXPECT_EQ(post->body_label->textFormat(), Qt::PlainText);
        EXPECT_FALSE(post->body_label->openExternalLinks());
        EXPECT_TRUE(post->body_label->wordWrap());
        EXPECT_EQ(post->like_button->text(), QString::fromUtf8(c.like));
        EXPECT_EQ(post->comment_button->text(), QString::fromUtf8(c.comment));
        EXPECT_EQ(post->report_button->text(), "举报");
        for (QPushButton *b : {post->like_button, post->comment_button, post->report_button})
            EXPECT_EQ(b->objectName(), "shareMiniAction");
        EXPECT_EQ(post->image, nullptr);  // no "image_url": no thumbnail
    }
    // One comment load is expected per card.
    ASSERT_TRUE(wait_requests(COMMENTS, 4));
    auto requests = server.requests_to(COMMENTS);
    QStringList queries;
    for (auto &r : requests) queries << QString::fromStdString(r.query);
    // Sorted because the four loads may arrive in any order. The sort is by text, which is why
    // "10" comes before "7" in the expected list.
    queries.sort();
    EXPECT_EQ(queries, (QStringList{"target_type=share_post&target_id=10", "target_type=share_post&target_id=7",
                                    "target_type=share_post&target_id=8", "target_type=share_post&target_id=9"}));
}

TEST_F(PostCardTest, ThreadNestsRepliesUnderTheirCommentAndFailedLoadIsSilent) {
    // Ids 4 and 6 reply to 1, and id 3 replies to 2. Id 5 replies to reply 3.
    server.set_json("GET", COMMENTS, R"({"comments": [
        {"id": 1, "author": {"username": "a"}, "body": "一"},
        {"id": 2, "author": {"username": "b"}, "body": "二"},
        {"id": 3, "parent_id": 2, "author": {"username": "c"}, "body": "二之一"},
        {"id": 4, "parent_id": 1, "author": {"username": "d"}, "body": "一之一"},
        {"id": 5, "parent_id": 3, "author": {"username": "e"}, "body": "回回"},
        {"id": 6, "parent_id": 1, "author": {"username": "f"}, "body": "一之二"}]})");
    auto post = card(R"({"id": 7})");
    // The expected thread holds the top-level comments, each followed by its direct replies in
    // service order. Id 5 is not in it.
    const QStringList thread{"shareComment|a：一", "shareReply|d：一之一", "shareReply|f：一之二", "shareComment|b：二",
                             "shareReply|c：二之一"};
    ASSERT_TRUE(wait_lines(*post, thread)) << lines(*post).join("\n").toStdString();
    EXPECT_EQ(post->comment_area->spacing(), 7);
    auto *first = qobject_cast<CommentLine *>(list_widgets(post->comment_area)[0]);
    EXPECT_EQ(first->like_button->text(), "赞 0");
    EXPECT_EQ(first->reply_button->text(), "回复");
    EXPECT_EQ(first->report_button->text(), "举报");
    EXPECT_EQ(first->like_button->objectName(), "shareTinyAction");

    // A failing answer for the reload that follows.
    server.set("GET", COMMENTS, reply(500, "boom", "text/plain"));
    post->load_comments();
    // Two GETs in all: the load at construction and this explicit one.
    ASSERT_TRUE(wait_requests(COMMENTS, 2));
    // This grace period lets any late update or warning land. The thread must stay as it was, with
    // no modal shown.
    QTest::qWait(150);
    EXPECT_EQ(lines(*post), thread);
    EXPECT_TRUE(modals.unexpected.empty());
}

TEST_F(PostCardTest, LikingAPostReloadsTheFeedLikingACommentOnlyItsCard) {
    server.set_json("GET", COMMENTS, R"({"comments": [{"id": 11, "like_count": 4, "body": "好"}]})");
    server.set_json("POST", "/api/v1/share/posts/7/like", R"({"liked": true, "like_count": 1})");
    server.set_json("POST", "/api/v1/comments/11/like", R"({"liked": true, "like_count": 5})");
    auto post = card(R"({"id": 7})");
    ASSERT_TRUE(wait_lines(*post, {"shareComment|用户：好"}));

    // The button is disabled while the like is in flight.
    post->like_button->click();
    EXPECT_FALSE(post->like_button->isEnabled());
    ASSERT_TRUE(wait_until([&] { return reloads == 1; }));
    EXPECT_TRUE(wait_until([&] { return post->like_button->isEnabled(); }));
    // A post like calls the feed reload and does not reload the card's own comments, so only the
    // first GET is seen.
    EXPECT_EQ(server.count(COMMENTS), 1u);

    // The canned thread now agrees with the like answer (5), so either source would show "赞 5".
    // The test then checks that one like request was sent and that no feed reload happened.
    server.set_json("GET", COMMENTS, R"({"comments": [{"id": 11, "like_count": 5, "body": "好"}]})");
    qobject_cast<CommentLine *>(list_widgets(post->comment_area)[0])->like_button->click();
    ASSERT_TRUE(wait_until([&] {
        auto widgets = list_widgets(post->comment_area);
        return !widgets.empty() && qobject_cast<CommentLine *>(widgets[0])->like_button->text() == "赞 5";
    }));
    EXPECT_EQ(server.count("/api/v1/comments/11/like"), 1u);
    EXPECT_EQ(reloads, 1);  // the feed is not reloaded for a comment like
}

TEST_F(PostCardTest, AReplyIsCountedAtOnceAndLikedCommentsLookLiked) {
    server.set_json("GET", COMMENTS, R"({"comments": [
        {"id": 1, "body": "顶", "target_type": "share_post", "target_id": "7", "like_count": 3, "liked": true}]})");
    // An empty comment object is returned. The new count comes from the reloaded thread below, not
    // from this answer.
    server.set_json("POST", COMMENTS, R"({"comment": {}})");
    auto post = card(R"({"id": 7, "comment_count": 1})");
    ASSERT_TRUE(wait_lines(*post, {"shareComment|用户：顶"}));
    EXPECT_EQ(post->comment_button->text(), "评论 1");
    auto *line = qobject_cast<CommentLine *>(list_widgets(post->comment_area)[0]);
    EXPECT_EQ(line->like_button->text(), "已赞 3");
    // The "active" property marks a liked comment's button for styling, alongside the "已赞" text.
    EXPECT_TRUE(line->like_button->property("active").toBool());

    // The thread after the reply. Comment 1 no longer carries like fields here, so its line must
    // read "赞 0" after the reload.
    server.set_json("GET", COMMENTS, R"({"comments": [
        {"id": 1, "body": "顶", "target_type": "share_post", "target_id": "7"},
        {"id": 2, "parent_id": 1, "body": "同意", "target_type": "share_post", "target_id": "7"}]})");
    modals.answer_prompt("同意", false);
    line->reply_button->click();
    ASSERT_TRUE(wait_lines(*post, {"shareComment|用户：顶", "shareReply|用户：同意"}));
    // The count rises to 2 from the reloaded thread, while the feed reload counter stays at 0.
    EXPECT_EQ(post->comment_button->text(), "评论 2");
    EXPECT_EQ(reloads, 0);  // without waiting for the feed
    // The first line is read from the area again after the reload instead of reusing the earlier
    // pointer.
    line = qobject_cast<CommentLine *>(list_widgets(post->comment_area)[0]);
    EXPECT_EQ(line->like_button->text(), "赞 0");
    EXPECT_FALSE(line->like_button->property("active").toBool());

    // A thread cut to the latest comments never lowers the service's count.
    auto many = card(R"({"id": 7, "comment_count": 900})");
    ASSERT_TRUE(wait_lines(*many, {"shareComment|用户：顶", "shareReply|用户：同意"}));
    // The shown count is the larger of the service's count (900) and the lines loaded (2).
    EXPECT_EQ(many->comment_button->text(), "评论 900");
}

TEST_F(PostCardTest, CommentAndReplyPromptsSendTrimmedTextOrNothing) {
    server.set_json("GET", COMMENTS, R"({"comments": [
        {"id": 1, "body": "顶", "target_type": "share_post", "target_id": "7"},
        {"id": 2, "parent_id": 1, "body": "楼中楼", "target_type": "share_post", "target_id": "7"}]})");
    server.set_json("POST", COMMENTS, R"({"comment": {}})");
    auto post = card(R"({"id": 7})");
    ASSERT_TRUE(wait_lines(*post, {"shareComment|用户：顶", "shareReply|用户：楼中楼"}));

    struct Case {
        const char *name;
        QString text;
        bool cancel;
        bool sent;
    };
    // A cancelled prompt and a blank text send nothing. A text with spaces around it is sent
    // trimmed.
    for (const Case &c : {Case{"cancelled", "写了", true, false}, Case{"blank", "   ", false, false},
                          Case{"text", "  有道理 ", false, true}}) {
        SCOPED_TRACE(c.name);
        // Cleared so each case sees only its own requests.
        server.clear_requests();
        const int before = reloads;
        modals.answer_prompt(c.text, c.cancel);
        post->comment_button->click();
        // `idle` means the queued prompt answer was used. The 150 ms wait that follows gives a
        // stray request time to show up in the cases that must send nothing.
        ASSERT_TRUE(wait_until([&] { return modals.idle(); }));
        QTest::qWait(c.sent ? 0 : 150);
        if (c.sent) {
            // A new top-level comment reloads the feed, unlike a reply, which reloads only the
            // card's thread.
            ASSERT_TRUE(wait_until([&] { return reloads == before + 1; }));
            EXPECT_EQ(last_body(COMMENTS),
                      Json::parse(R"({"target_type": "share_post", "target_id": "7", "body": "有道理"})"));
        } else {
            EXPECT_EQ(server.requests_to(COMMENTS).size(), 0u);
            EXPECT_EQ(reloads, before);
        }
    }
    EXPECT_EQ(modals.prompt_titles.back(), "发表评论");

    // A reply to a reply goes out with the reply's id as its parent; the card's comments reload.
    server.clear_requests();
    modals.answer_prompt("三楼");
    qobject_cast<CommentLine *>(list_widgets(post->comment_area)[1])->reply_button->click();
    // After the clear, two requests are expected here: the POST and the card's reload of its
    // thread.
    ASSERT_TRUE(wait_requests(COMMENTS, 2));  // the POST and the reload
    auto posts = server.requests_to(COMMENTS);
    Json reply_body;
    // The last POST seen is the reply's body.
    for (auto &r : posts)
        if (r.method == "POST") reply_body = Json::parse(r.body);
    EXPECT_EQ(reply_body,
              Json::parse(R"({"target_type": "share_post", "target_id": "7", "body": "三楼", "parent_id": 2})"));
    EXPECT_EQ(modals.prompt_titles.back(), "回复评论");
    EXPECT_TRUE(modals.unexpected.empty());
}

TEST_F(PostCardTest, ReportsSendTheReasonAsTypedAndThankTheUser) {
    server.set_json("GET", COMMENTS, R"({"comments": [{"id": 3, "body": "广告"}]})");
    server.set_json("POST", "/api/v1/share/posts/7/report", R"({"ok": true})");
    server.set_json("POST", "/api/v1/comments/3/report", R"({"ok": true})");
    auto post = card(R"({"id": 7})");
    ASSERT_TRUE(wait_lines(*post, {"shareComment|用户：广告"}));
    auto *line = qobject_cast<CommentLine *>(list_widgets(post->comment_area)[0]);

    struct Case {
        const char *name;
        QPushButton *button;
        const char *path;
        const char *prompt;
        QString reason;
        bool cancel;
    };
    // `answer_box` is queued only when the prompt is accepted. A cancelled report opens no box, so
    // a spare answer would be used up by the next case's prompt.
    for (const Case &c :
         {Case{"post, empty reason", post->report_button, "/api/v1/share/posts/7/report", "举报分享", "", false},
          Case{"post, cancelled", post->report_button, "/api/v1/share/posts/7/report", "举报分享", "x", true},
          Case{"comment", line->report_button, "/api/v1/comments/3/report", "举报评论", " 刷屏 ", false},
          Case{"comment, cancelled", line->report_button, "/api/v1/comments/3/report", "举报评论", "", true}}) {
        SCOPED_TRACE(c.name);
        server.clear_requests();
        modals.boxes.clear();
        modals.answer_prompt(c.reason, c.cancel);
        if (!c.cancel) modals.answer_box();
        c.button->click();
        if (c.cancel) {
            ASSERT_TRUE(wait_until([&] { return modals.idle(); }));
            QTest::qWait(150);
            EXPECT_EQ(server.count(c.path), 0u);
            continue;
        }
        ASSERT_TRUE(wait_until([&] { return modals.boxes.size() == 1; }));
        EXPECT_EQ(modals.prompt_titles.back(), QString::fromUtf8(c.prompt));
        // The reason is sent untrimmed, unlike comment text: " 刷屏 " keeps its spaces, and an empty
        // reason is still sent.
        EXPECT_EQ(last_body(c.path), Json({{"reason", c.reason.toStdString()}}));
        EXPECT_EQ(modals.boxes[0].title, "已举报");
        EXPECT_EQ(modals.boxes[0].text, "感谢反馈，管理员会处理。");
        EXPECT_EQ(modals.boxes[0].icon, QMessageBox::Information);
        // The button comes back enabled once the report is done.
        EXPECT_TRUE(wait_until([&] { return c.button->isEnabled(); }));
    }
    EXPECT_TRUE(modals.unexpected.empty());
}

TEST_F(PostCardTest, ActionFailuresWarnWithTheirTitleAndEnableTheButtonAgain) {
    server.set_json("GET", COMMENTS,
                    R"({"comments": [{"id": 3, "body": "c", "target_type": "share_post", "target_id": "7"}]})");
    // The message shown is the JSON "error" text when there is one (401, 429, 400). An empty 404
    // body gives "请求失败：404", and a plain-text 500 shows its body.
    server.set("POST", "/api/v1/share/posts/7/like", reply(401, R"({"error": "请先登录"})"));
    server.set("POST", "/api/v1/share/posts/7/report", reply(429, R"({"error": "太频繁"})"));
    server.set("POST", COMMENTS, reply(400, R"({"error": "内容过长"})"));
    server.set("POST", "/api/v1/comments/3/like", reply(404, ""));
    server.set("POST", "/api/v1/comments/3/report", reply(500, "内部错误", "text/plain"));
    auto post = card(R"({"id": 7})");
    ASSERT_TRUE(wait_until([&] { return list_widgets(post->comment_area).size() == 1; }));
    auto *line = qobject_cast<CommentLine *>(list_widgets(post->comment_area)[0]);
    struct Case {
        QPushButton *button;
        bool prompt;
        const char *title, *text;
    };
    // A reply posts to the same path as a comment, so it meets the same 400 and "内容过长", but under
    // the title "回复失败".
    for (const Case &c :
         {Case{post->like_button, false, "点赞失败", "请先登录"}, Case{post->report_button, true, "举报失败", "太频繁"},
          Case{post->comment_button, true, "评论失败", "内容过长"},
          Case{line->like_button, false, "点赞失败", "请求失败：404"},
          Case{line->reply_button, true, "回复失败", "内容过长"},
          Case{line->report_button, true, "举报失败", "内部错误"}}) {
        SCOPED_TRACE(c.title);
        modals.boxes.clear();
        // Actions that prompt first need the prompt answer queued before the warning box's.
        if (c.prompt) modals.answer_prompt("理由");
        modals.answer_box();
        c.button->click();
        ASSERT_TRUE(wait_until([&] { return modals.boxes.size() == 1; }));
        EXPECT_EQ(modals.boxes[0].title, QString::fromUtf8(c.title));
        EXPECT_EQ(modals.boxes[0].text, QString::fromUtf8(c.text));
        EXPECT_TRUE(wait_until([&] { return c.button->isEnabled(); }));
    }
    // No failure triggers a feed reload.
    EXPECT_EQ(reloads, 0);
    EXPECT_TRUE(modals.unexpected.empty());
}

TEST_F(PostCardTest, CardDestroyedWhileItsTasksRunDropsTheirResults) {
    CannedResponse slow_comments = reply(200, R"({"comments": [{"id": 1, "body": "迟"}]})");
    // Both answers are held back 300 ms, so they arrive after the card has been destroyed.
    slow_comments.delay = std::chrono::milliseconds(300);
    CannedResponse slow_like = reply(200, R"({"liked": true})");
    slow_like.delay = std::chrono::milliseconds(300);
    server.set("GET", COMMENTS, slow_comments);
    server.set("POST", "/api/v1/share/posts/7/like", slow_like);
    {
        auto post = card(R"({"id": 7})");
        post->like_button->click();
        ASSERT_TRUE(wait_requests("/api/v1/share/posts/7/like", 1));
    }  // the card goes, as it does when the feed is rebuilt
    // 600 ms covers both delayed answers. Neither may reach the reload callback or open a modal.
    QTest::qWait(600);
    EXPECT_EQ(reloads, 0);
    EXPECT_TRUE(modals.unexpected.empty());
}

TEST_F(PostCardTest, ThumbnailLoadsFromTheServiceAndFitsItsWidth) {
    // The thumbnail height is 200, as checked below. The width is 200·w/h made whole, capped at
    // 440 and at least 1. For example, 900×300 gives 600, capped to 440; 1×100000 gives 0.002,
    // raised to 1; 401×800 gives 100.25, shown as 100.
    EXPECT_EQ(ShareImage::fitted_width({800, 400}), 400);
    EXPECT_EQ(ShareImage::fitted_width({900, 300}), 440);
    EXPECT_EQ(ShareImage::fitted_width({300, 600}), 100);
    EXPECT_EQ(ShareImage::fitted_width({1, 100000}), 1);
    EXPECT_EQ(ShareImage::fitted_width({3, 8}), 75);       // 75 exactly
    EXPECT_EQ(ShareImage::fitted_width({5, 8}), 125);      // 125 exactly
    EXPECT_EQ(ShareImage::fitted_width({401, 800}), 100);  // 100.25
    EXPECT_EQ(ShareImage::fitted_width({403, 1600}), 50);  // 50.375

    server.set_json("GET", COMMENTS, R"({"comments": []})");
    struct Case {
        int w, h, width;
    };
    int index = 0;
    for (const Case &c : {Case{800, 400, 400}, Case{900, 300, 440}, Case{300, 600, 100}}) {
        SCOPED_TRACE(c.w);
        // Each case gets its own path, so each picture is fetched once and counted by itself.
        const std::string path = "/api/v1/share/images/p" + std::to_string(index++) + ".png";
        serve_png(path, test::png_of(c.w, c.h));
        // A path starting with "/" loads from the service's base address.
        auto post = card(("{\"id\": 7, \"image_url\": \"" + path + "\"}").c_str());
        ASSERT_NE(post->image, nullptr);
        EXPECT_EQ(post->image->url(), QString::fromStdString(server.base_url() + path));
        EXPECT_EQ(post->image->toolTip(), "点击放大");
        EXPECT_EQ(post->image->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_FALSE(post->image->testAttribute(Qt::WA_TransparentForMouseEvents));
        EXPECT_EQ(post->image->height(), 200);
        ASSERT_TRUE(wait_until([&] { return post->image->has_image(); }));
        EXPECT_EQ(post->image->minimumWidth(), c.width);
        EXPECT_EQ(post->image->maximumWidth(), c.width);
        // Exactly one download per thumbnail.
        EXPECT_EQ(server.count(path), 1u);
    }
}

TEST_F(PostCardTest, ThumbnailPressEmitsOnPressAndPreviewFitsWithoutEnlarging) {
    const QString small = serve_png("/img/small.png", test::png_of(120, 80, Qt::red));
    const QString large = serve_png("/img/large.png", test::png_of(1600, 1200, Qt::blue));
    ShareImage image(small);
    QStringList clicked;
    QObject::connect(&image, &ShareImage::clicked, [&](const QString &url) { clicked << url; });
    // A left press emits `clicked` with the image's url. A right press emits nothing.
    QTest::mousePress(&image, Qt::LeftButton);
    EXPECT_EQ(clicked, QStringList{small});
    QTest::mousePress(&image, Qt::RightButton);
    EXPECT_EQ(clicked.size(), 1);

    struct Case {
        QString url;
        QSize shown;  // pixmap size in a 600 by 420 label
    };
    // The preview fits the picture inside the 600×420 label keeping its shape, and never enlarges
    // it. 120×80 stays as it is. For 1600×1200 the scale is min(0.375, 0.35) = 0.35, giving
    // 560×420.
    for (const Case &c : {Case{small, {120, 80}}, Case{large, {560, 420}}}) {
        ImagePreviewDialog dialog(c.url);
        EXPECT_EQ(dialog.windowTitle(), "图片预览");
        EXPECT_EQ(dialog.minimumSize(), QSize(620, 460));
        EXPECT_EQ(dialog.styleSheet(), COMMENT_STYLE);
        EXPECT_EQ(dialog.preview->objectName(), "previewImage");
        EXPECT_EQ(dialog.preview->minimumSize(), QSize(520, 360));
        dialog.preview->resize(600, 420);
        ASSERT_TRUE(wait_until([&] { return dialog.preview->has_image(); }));
        // Resizing away and back forces the fit to be recomputed at 600×420 now that the picture
        // has arrived.
        dialog.preview->resize(601, 420);
        dialog.preview->resize(600, 420);
        EXPECT_EQ(dialog.preview->pixmap().size(), c.shown);
        EXPECT_EQ(dialog.preview->text(), "");
        EXPECT_EQ(dialog.preview->alignment(), Qt::AlignCenter);
    }

    // A download that fails keeps the loading text.
    server.set("GET", "/img/missing.png", reply(404, ""));
    PreviewImage missing(QString::fromStdString(server.base_url() + "/img/missing.png"));
    ASSERT_TRUE(wait_requests("/img/missing.png", 1));
    // After the 404 arrives, a short wait shows that no picture is set and the loading text stays.
    QTest::qWait(150);
    EXPECT_EQ(missing.text(), "正在加载图片...");
    EXPECT_FALSE(missing.has_image());
}

}  // namespace
