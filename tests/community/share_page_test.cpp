/*
 * Drives SharePage against the fixture's canned server. Each test builds a page on the fixture's
 * client, sets replies per method and path, clicks its buttons and answers its file dialog, then
 * checks the feed, the status label, modal boxes and the recorded requests. SetUp gives every test
 * empty comment and post lists and a successful POST, so a test only overrides what it checks.
 * Replies arrive asynchronously, so checks poll with wait_until, wait_feed or wait_requests
 * instead of reading state at once.
 */
#include <QBuffer>
// The share feed and its editor against a canned community service.
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>

#include "community/community_fixture.h"
#include "velkor/ui/community/community_common.h"
#include "velkor/ui/community/share_post_card.h"
#include "velkor/ui/community/share_page.h"

using namespace velkor;
using namespace velkor::test;

namespace {

// The feed's GET and the publish POST share this path, so server.count(POSTS) counts both methods
// together.
constexpr const char *POSTS = "/api/v1/share/posts";

class SharePageTest : public CommunityFixture {
protected:
    void SetUp() override {
        CommunityFixture::SetUp();
        // Any comments request the page makes gets an empty list rather than an unset route.
        server.set_json("GET", "/api/v1/comments", R"({"comments": []})");
        server.set_json("GET", POSTS, R"({"posts": []})");
        // Publishing succeeds by default; failure tests replace this reply per case.
        server.set_json("POST", POSTS, R"({"post": {"id": 1}})");
    }
    // What the feed shows: each card's body, or the empty-state text.
    static QStringList feed(const SharePage &page) {
        QStringList out;
        // Widgets are read in layout order, so the list also checks the order of cards; a non-card
        // label is recorded by its objectName, for example "emptyState|…".
        for (QWidget *widget : list_widgets(page.feed)) {
            if (auto *card = qobject_cast<SharePostCard *>(widget))
                out << "card|" + card->body_label->text();
            else if (auto *label = qobject_cast<QLabel *>(widget))
                out << label->objectName() + "|" + label->text();
        }
        return out;
    }
    bool wait_feed(const SharePage &page, const QStringList &expected) {
        // Returns false on timeout, which is why callers wrap it in ASSERT_TRUE.
        return wait_until([&] { return feed(page) == expected; });
    }
    static std::string posts_json(std::initializer_list<const char *> bodies) {
        Json posts = Json::array();
        // Ids count from 1 in the order given, so {"一", "二"} yields posts with ids 1 and 2 and
        // those bodies.
        int id = 1;
        for (const char *body : bodies) posts.push_back({{"id", id++}, {"body", body}});
        return Json({{"posts", posts}}).dump();
    }
    QString image_file(const QString &name, const QByteArray &bytes) {
        // Returns the full path inside the fixture's directory, the same form image_path()
        // reports.
        const QString path = dir.file(name);
        write_test_file(path, bytes);
        return path;
    }
    // Chooses `path` in the file dialog of "上传图片", as the user does.
    void choose_image(SharePage &page, const QString &path) {
        // The handler is registered before the click because the dialog runs modally inside the
        // click and must be answered from there; the ASSERT_NE only leaves the lambda.
        modals.answer([path](QDialog *dialog) {
            auto *files = qobject_cast<QFileDialog *>(dialog);
            ASSERT_NE(files, nullptr);
            files->selectFile(path);
            static_cast<QDialog *>(files)->accept();
        });
        page.upload_button->click();
        // Confirms that the page kept the accepted path.
        EXPECT_EQ(page.image_path(), path);
    }
};

TEST_F(SharePageTest, LayoutTextsAndNames) {
    SharePage page(client);
    EXPECT_EQ(page.objectName(), "sharePage");
    EXPECT_EQ(page.styleSheet(), COMMENT_STYLE);
    EXPECT_EQ(page.title->text(), "社区交流");
    EXPECT_EQ(page.title->objectName(), "shareTitle");
    EXPECT_EQ(page.compose_button->text(), "发表内容");
    EXPECT_TRUE(page.compose_button->property("primary").toBool());
    EXPECT_EQ(page.back_button->text(), "返回阵容");
    EXPECT_FALSE(page.back_button->property("primary").toBool());
    EXPECT_EQ(page.editor->objectName(), "shareEditor");
    EXPECT_TRUE(page.editor->isHidden());
    EXPECT_EQ(page.text_edit->objectName(), "shareTextEdit");
    EXPECT_EQ(page.text_edit->placeholderText(), "分享你的运营思路、站位理解、对局截图或反馈问题");
    EXPECT_EQ(page.text_edit->height(), 96);
    EXPECT_EQ(page.text_edit->minimumHeight(), 96);
    EXPECT_EQ(page.image_label->text(), "未选择图片");
    EXPECT_EQ(page.image_label->objectName(), "shareMuted");
    EXPECT_EQ(page.upload_button->text(), "上传图片");
    EXPECT_EQ(page.publish_button->text(), "发表");
    EXPECT_TRUE(page.publish_button->property("primary").toBool());
    // All four buttons share one objectName, while the "primary" property distinguishes compose
    // and publish from back and upload.
    for (QPushButton *b : {page.compose_button, page.back_button, page.upload_button, page.publish_button})
        EXPECT_EQ(b->objectName(), "shareAction");
    EXPECT_EQ(page.status->objectName(), "shareMuted");
    EXPECT_EQ(page.status->text(), "");
    EXPECT_EQ(page.scroll->objectName(), "shareScroll");
    EXPECT_EQ(page.feed->spacing(), 12);
    // The feed refresh interval is 45000 ms, that is 45 seconds.
    EXPECT_EQ(page.refresh_timer.interval(), 45000);
    // Building the page alone sends no request; loading starts on show.
    EXPECT_EQ(server.count(POSTS), 0u);  // nothing loads before the page is shown

    int closes = 0;
    // The back button only emits close_requested, exactly once per click.
    QObject::connect(&page, &SharePage::close_requested, [&] { ++closes; });
    page.back_button->click();
    EXPECT_EQ(closes, 1);
}

TEST_F(SharePageTest, ShowingReloadsAtOnceThenByTimerHidingStopsAndCollapses) {
    server.set_json("GET", POSTS, posts_json({"一"}));
    SharePage page(client);
    page.show();
    // Showing starts a load at once and sets the syncing status, which clears when the cards
    // arrive.
    EXPECT_EQ(page.status->text(), "正在同步社区内容...");
    ASSERT_TRUE(wait_feed(page, {"card|一"}));
    EXPECT_EQ(page.status->text(), "");
    EXPECT_TRUE(page.refresh_timer.isActive());
    EXPECT_EQ(server.count(POSTS), 1u);

    page.refresh_timer.setInterval(60);  // stands in for the 45 seconds
    page.refresh_timer.start();
    // One GET came from showing; with a 60 ms interval, two timer ticks bring the count to 3.
    ASSERT_TRUE(wait_requests(POSTS, 3));

    page.compose_button->click();
    EXPECT_TRUE(page.editor_expanded());
    // Hiding stops the timer and also collapses the open editor, restoring the compose label.
    page.hide();
    EXPECT_FALSE(page.refresh_timer.isActive());
    EXPECT_FALSE(page.editor_expanded());
    EXPECT_TRUE(page.editor->isHidden());
    EXPECT_EQ(page.compose_button->text(), "发表内容");
    // The first wait lets any request already in flight when the page was hidden reach the count,
    // so the baseline is stable; the second wait spans more than three old intervals with no new
    // GET.
    QTest::qWait(100);
    const size_t after_hide = server.count(POSTS);
    QTest::qWait(200);
    EXPECT_EQ(server.count(POSTS), after_hide);
}

TEST_F(SharePageTest, EditorTogglesKeepsItsContentAcrossHideAndShow) {
    SharePage page(client);
    page.show();
    page.compose_button->click();
    EXPECT_FALSE(page.editor->isHidden());
    // While the editor is open, the compose button reads "收起" and closes it again.
    EXPECT_EQ(page.compose_button->text(), "收起");
    page.text_edit->setPlainText("未发出的草稿");
    choose_image(page, image_file("shot.png", "x"));
    EXPECT_EQ(page.image_label->text(), "shot.png");
    page.compose_button->click();
    EXPECT_TRUE(page.editor->isHidden());
    EXPECT_EQ(page.compose_button->text(), "发表内容");
    page.compose_button->click();
    // The editor is reopened right before hiding, so the hidden editor after show proves hiding
    // collapses it, while the draft text and the chosen image survive.
    page.hide();
    page.show();
    EXPECT_TRUE(page.editor->isHidden());
    EXPECT_EQ(page.text_edit->toPlainText(), "未发出的草稿");
    EXPECT_EQ(page.image_label->text(), "shot.png");
    EXPECT_EQ(page.image_path(), dir.file("shot.png"));
}

TEST_F(SharePageTest, TheChosenPictureIsPreviewedAndCanBeRemovedBeforePosting) {
    QImage picture(400, 200, QImage::Format_RGB32);
    picture.fill(Qt::green);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    SharePage page(client);
    page.show();
    page.compose_button->click();
    EXPECT_FALSE(page.image_preview_row->isVisible());
    choose_image(page, image_file("board.png", png));
    EXPECT_TRUE(page.image_preview_row->isVisible());
    // The preview is filled asynchronously, so the test waits for a non-null pixmap.
    ASSERT_TRUE(wait_until([&] { return !page.image_preview->pixmap().isNull(); }));
    // Scaled into the 160 x 90 box, keeping its shape.
    EXPECT_EQ(page.image_preview->pixmap().size(), QSize(160, 80));
    EXPECT_EQ(page.remove_image_button->text(), "移除图片");

    page.remove_image_button->click();
    // Removing clears the preview row, the stored path and the label together.
    EXPECT_FALSE(page.image_preview_row->isVisible());
    EXPECT_EQ(page.image_path(), "");
    EXPECT_EQ(page.image_label->text(), "未选择图片");

    // A file that is no picture keeps the choice (the service judges it) and says it has no preview.
    choose_image(page, image_file("notes.png", "kein Bild"));
    ASSERT_TRUE(wait_until([&] { return page.image_preview->text() == "无法预览"; }));
    EXPECT_EQ(page.image_path(), dir.file("notes.png"));

    // Posting without the removed picture sends none.
    server.set_json("POST", POSTS, R"({"post": {}})");
    // Removing the unpreviewable file is what leaves the POST without an image.
    page.remove_image_button->click();
    page.text_edit->setPlainText("只有文字");
    page.publish_button->click();
    ASSERT_TRUE(wait_until([&] { return last_body(POSTS).is_object(); }));
    // The stream operator prints the whole POST body if the image field is not empty.
    EXPECT_EQ(json_text(last_body(POSTS), "image_base64"), "") << last_body(POSTS).dump();
    EXPECT_EQ(json_text(last_body(POSTS), "body"), "只有文字");
}

TEST_F(SharePageTest, OnlyTheLatestOfOverlappingReloadsReachesTheScreen) {
    struct Case {
        const char *name;
        CannedResponse slow;
    };
    CannedResponse slow_ok = reply(200, posts_json({"旧"}));
    // The stale reply is held for 600 ms, long enough for the second reload to be answered first.
    slow_ok.delay = std::chrono::milliseconds(600);
    CannedResponse slow_fail = reply(503, R"({"error": "旧的失败"})");
    slow_fail.delay = std::chrono::milliseconds(600);
    for (const Case &c : {Case{"stale success", slow_ok}, Case{"stale failure", slow_fail}}) {
        SCOPED_TRACE(c.name);
        server.clear_requests();
        server.set("GET", POSTS, c.slow);
        SharePage page(client);
        // The page is never shown, so the timer adds no reloads beyond the two explicit ones.
        page.refresh();
        // Waiting until the first GET reached the server ensures it is really outstanding before
        // the reply is swapped for the fast one.
        ASSERT_TRUE(wait_requests(POSTS, 1));
        server.set_json("GET", POSTS, posts_json({"新"}));
        page.refresh();
        ASSERT_TRUE(wait_feed(page, {"card|新"}));
        // 900 ms outlasts the 600 ms delay, so the stale reply has arrived; neither its cards nor
        // its 503 error may replace the newer feed or status.
        QTest::qWait(900);
        EXPECT_EQ(feed(page), QStringList{"card|新"});
        EXPECT_EQ(page.status->text(), "");
    }
}

TEST_F(SharePageTest, FailedReloadKeepsTheCardsEmptyListShowsTheInvitation) {
    server.set_json("GET", POSTS, posts_json({"一", "二"}));
    SharePage page(client);
    page.refresh();
    ASSERT_TRUE(wait_feed(page, {"card|一", "card|二"}));
    server.set("GET", POSTS, reply(500, R"({"error": "数据库忙"})"));
    page.refresh();
    // The status is the fixed prefix followed by the service's "error" text, while the previous
    // cards stay on screen.
    ASSERT_TRUE(wait_until([&] { return page.status->text() == "分享区加载失败：数据库忙"; }));
    EXPECT_EQ(feed(page), (QStringList{"card|一", "card|二"}));

    // An empty array, a null and a missing "posts" key all count as an empty feed and show the
    // invitation label.
    for (const char *answer : {R"({"posts": []})", R"({"posts": null})", R"({})"}) {
        server.set_json("GET", POSTS, answer);
        page.refresh();
        ASSERT_TRUE(wait_feed(page, {"emptyState|还没有分享，来发第一条吧"})) << answer;
    }
}

TEST_F(SharePageTest, PublishingCases) {
    // Only the PNG signature is real; the bytes are sent as they are, and the base64 comparison
    // below proves they are not decoded or re-encoded.
    const QByteArray png("\x89PNG\r\n\x1a\n-not-really-but-sent-as-is", 35);
    struct Case {
        const char *name;
        QString text;
        bool with_image;
        bool sent;
        const char *body;
    };
    // Whitespace-only text without an image is not sent, text is trimmed before sending, and an
    // image alone is enough to publish with an empty body.
    for (const Case &c :
         {Case{"nothing", "", false, false, ""}, Case{"blank text only", "  \n ", false, false, ""},
          Case{"text only", "  站位心得 \n", false, true, "站位心得"},
          Case{"blank text with image", "   ", true, true, ""}, Case{"text with image", "截图", true, true, "截图"}}) {
        SCOPED_TRACE(c.name);
        server.clear_requests();
        SharePage page(client);
        page.show();
        // Waiting for the GET triggered by show fixes the baseline at one request before
        // publishing.
        ASSERT_TRUE(wait_requests(POSTS, 1));
        page.compose_button->click();
        page.text_edit->setPlainText(c.text);
        if (c.with_image) choose_image(page, image_file("board.png", png));
        page.publish_button->click();
        if (!c.sent) {
            // Gives a rejected publish time to show up; the button stays enabled, no status
            // appears and only the initial GET is recorded.
            QTest::qWait(150);
            EXPECT_TRUE(page.publish_button->isEnabled());
            EXPECT_EQ(page.status->text(), "");
            EXPECT_EQ(last_body(POSTS), nullptr);  // no POST body recorded: only the GET
            EXPECT_EQ(server.count(POSTS), 1u);
            continue;
        }
        EXPECT_FALSE(page.publish_button->isEnabled());
        EXPECT_EQ(page.status->text(), "正在发表...");
        // Three requests are the initial GET, the POST and the reload the page sends after a
        // successful post.
        ASSERT_TRUE(wait_requests(POSTS, 3));  // the POST and the reload after it
        EXPECT_TRUE(wait_until([&] { return page.publish_button->isEnabled(); }));
        Json sent;
        // Keeps the body of the last POST recorded for the path.
        for (auto &r : server.requests_to(POSTS))
            if (r.method == "POST") sent = Json::parse(r.body);
        EXPECT_EQ(sent["body"], c.body);
        EXPECT_EQ(sent["image_base64"], c.with_image ? png.toBase64().toStdString() : "");
        EXPECT_EQ(sent["image_name"], c.with_image ? "board.png" : "");
        // After success: editor cleared and collapsed, image forgotten.
        EXPECT_EQ(page.text_edit->toPlainText(), "");
        EXPECT_EQ(page.image_path(), "");
        EXPECT_EQ(page.image_label->text(), "未选择图片");
        EXPECT_FALSE(page.editor_expanded());
    }
    // None of the cases, sent or refused, may raise an unanswered modal.
    EXPECT_TRUE(modals.unexpected.empty());
}

TEST_F(SharePageTest, FailedPublishShowsStatusAndWarningAndKeepsTheEditor) {
    const QString big = dir.file("huge.png");
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is one byte over the page's limit, which the message below states as 32 MB, and
        // it is checked locally before any request.
        ASSERT_TRUE(file.resize(SharePage::MAX_IMAGE_FILE_BYTES + 1));  // sparse: nothing is written
    }
    struct Case {
        const char *name;
        QString image;
        CannedResponse answer;
        QString message;
        bool reaches_service;
    };
    const Case cases[] = {
        {"service refusal", "", reply(413, R"({"error": "图片过大"})"), "图片过大", true},
        {"not signed in", "", reply(401, R"({"error": "请先登录"})"), "请先登录", true},
        {"file too large", big, reply(200, R"({"post": {}})"), "图片文件过大（超过 32 MB），请选择更小的图片。", false},
        // Chosen, then gone before it is published.
        {"file unreadable", dir.file("gone.png"), reply(200, R"({"post": {}})"), "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clear_requests();
        server.set("POST", POSTS, c.answer);
        // The page is never shown and sends no GET, so any recorded request on the path can only
        // be the POST.
        SharePage page(client);
        page.compose_button->click();
        page.text_edit->setPlainText("正文");
        // The file must exist for the dialog to select it, and it is deleted right after being
        // chosen, so it vanishes before publishing.
        if (c.image == dir.file("gone.png")) write_test_file(c.image, "x");
        if (!c.image.isEmpty()) choose_image(page, c.image);
        if (c.image == dir.file("gone.png")) {
            ASSERT_TRUE(QFile::remove(c.image));
        }
        modals.boxes.clear();
        // The next message box is answered and recorded, giving its title, icon and text.
        modals.answer_box();
        page.publish_button->click();
        ASSERT_TRUE(wait_until([&] { return modals.boxes.size() == 1; }));
        const QString message = modals.boxes[0].text;
        // The unreadable case only checks the prefix, because the rest of the message depends on
        // the file error.
        if (!c.message.isEmpty())
            EXPECT_EQ(message, c.message);
        else
            EXPECT_TRUE(message.startsWith("无法读取图片文件：")) << message.toStdString();
        EXPECT_EQ(modals.boxes[0].title, "发表失败");
        EXPECT_EQ(modals.boxes[0].icon, QMessageBox::Warning);
        // The status repeats the box text behind the "发表失败：" prefix.
        EXPECT_EQ(page.status->text(), "发表失败：" + message);
        EXPECT_TRUE(wait_until([&] { return page.publish_button->isEnabled(); }));
        EXPECT_EQ(page.text_edit->toPlainText(), "正文");
        // A failed publish keeps the chosen path, even for a file that no longer exists.
        EXPECT_EQ(page.image_path(), c.image);
        EXPECT_TRUE(page.editor_expanded());
        // Service errors reach the server, while the size and read checks stop the POST before it
        // is sent.
        EXPECT_EQ(server.count(POSTS) > 0, c.reaches_service);
    }
}

TEST_F(SharePageTest, LargeImageIsSentWholeAndTheFileChoiceTakesTheChosenPath) {
    QByteArray bytes(3 * 1024 * 1024, '\0');
    // The pattern i * 7 wraps through every byte value, so a truncated or re-encoded upload would
    // not match.
    for (int i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7);
    const QString path = image_file("big photo.jpg", bytes);
    SharePage page(client);
    page.compose_button->click();

    // Cancelling the choice changes nothing; choosing takes the path and shows the file name.
    modals.answer([](QDialog *dialog) { dialog->reject(); });
    page.upload_button->click();
    EXPECT_EQ(page.image_path(), "");
    EXPECT_EQ(page.image_label->text(), "未选择图片");
    QString title, filter;
    modals.answer([&](QDialog *dialog) {
        auto *files = qobject_cast<QFileDialog *>(dialog);
        ASSERT_NE(files, nullptr);
        title = files->windowTitle();
        filter = files->nameFilters().join(";;");
        files->selectFile(path);
        static_cast<QDialog *>(files)->accept();
    });
    page.upload_button->click();
    EXPECT_EQ(title, "选择图片");
    EXPECT_EQ(filter, "Images (*.png *.jpg *.jpeg *.webp *.gif)");
    EXPECT_EQ(page.image_path(), path);
    EXPECT_EQ(page.image_label->text(), "big photo.jpg");

    page.publish_button->click();
    // Waits until the POST itself is recorded, separate from any GET.
    ASSERT_TRUE(wait_until([&] {
        for (auto &r : server.requests_to(POSTS))
            if (r.method == "POST") return true;
        return false;
    }));
    Json sent;
    for (auto &r : server.requests_to(POSTS))
        if (r.method == "POST") sent = Json::parse(r.body);
    // The whole 3 MiB file arrives base64-encoded, unshrunk, and its name keeps the space.
    EXPECT_EQ(sent["image_base64"].get<std::string>(), bytes.toBase64().toStdString());
    EXPECT_EQ(sent["image_name"], "big photo.jpg");
}

}  // namespace
