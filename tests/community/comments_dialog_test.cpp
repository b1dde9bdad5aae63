// The comments dialog against a canned community service: loading, the thread, submitting.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

#include "community/community_fixture.h"
#include "velkor/ui/community/comment_line.h"
#include "velkor/ui/community/comments_dialog.h"
#include "velkor/ui/community/community_common.h"

using namespace velkor;
using namespace velkor::test;

namespace {

// The one path that the canned answers, request logs and counts are keyed on.
constexpr const char *COMMENTS = "/api/v1/comments";

class CommentsDialogTest : public CommunityFixture {
protected:
    // Labels and lines of the list, as "name|text" (lines give their object name and text).
    static QStringList shown(const CommentsDialog &dialog) {
        QStringList out;
        // Widgets are taken in layout order. A CommentLine yields its object name and the text of
        // its text label, a plain label its own name and text, and any other widget is skipped.
        for (QWidget *widget : list_widgets(dialog.list)) {
            if (auto *line = qobject_cast<CommentLine *>(widget))
                out << line->objectName() + "|" + line->text_label->text();
            else if (auto *label = qobject_cast<QLabel *>(widget))
                out << label->objectName() + "|" + label->text();
        }
        return out;
    }
    bool wait_shown(const CommentsDialog &dialog, const QStringList &expected) {
        // Polls until the list matches exactly, order included.
        return wait_until([&] { return shown(dialog) == expected; });
    }
};

TEST_F(CommentsDialogTest, LayoutAndFirstLoadOfTheTarget) {
    server.set_json("GET", COMMENTS, R"({"comments": []})");
    CommentsDialog dialog(client, "comp", "42", "九五至尊 · 评论");
    EXPECT_EQ(dialog.windowTitle(), "九五至尊 · 评论");
    EXPECT_EQ(dialog.minimumSize(), QSize(500, 580));
    EXPECT_EQ(dialog.styleSheet(), COMMENT_STYLE);
    EXPECT_EQ(dialog.heading->objectName(), "shareTitle");
    EXPECT_EQ(dialog.heading->text(), "九五至尊 · 评论");
    EXPECT_EQ(dialog.input->placeholderText(), "写下你的看法");
    EXPECT_EQ(dialog.submit_button->text(), "发表评论");
    EXPECT_EQ(dialog.submit_button->objectName(), "shareAction");
    EXPECT_TRUE(dialog.submit_button->property("primary").toBool());
    EXPECT_EQ(dialog.scroll->objectName(), "shareScroll");
    EXPECT_TRUE(dialog.scroll->widgetResizable());
    EXPECT_EQ(dialog.list->spacing(), 8);

    ASSERT_TRUE(wait_shown(dialog, {"emptyState|还没有评论"}));
    auto requests = server.requests_to(COMMENTS);
    ASSERT_EQ(requests.size(), 1u);
    // The target type and id become the query, and the fixture client's token travels as a bearer
    // header.
    EXPECT_EQ(requests[0].query, "target_type=comp&target_id=42");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok");
    // The list always ends with its stretch.
    EXPECT_EQ(dialog.list->itemAt(dialog.list->count() - 1)->spacerItem() != nullptr, true);
}

TEST_F(CommentsDialogTest, ThreadShowsTwoLevelsInTheOrderReceived) {
    // c1 with replies r1 and r3, c2 without; r2 replies to a reply and o1 to a missing comment:
    // neither gets a line. Names: nickname, else username, else "用户". Markup stays literal.
    server.set_json("GET", COMMENTS, R"({"comments": [
        {"id": 1, "parent_id": null, "author": {"nickname": "阿米", "username": "amy"}, "body": "第一"},
        {"id": 2, "parent_id": 1, "author": {"username": "bob"}, "body": "回一"},
        {"id": 3, "author": {}, "body": "<b>第二</b><img src=x>"},
        {"id": 4, "parent_id": 2, "author": {"username": "cat"}, "body": "回回"},
        {"id": 5, "parent_id": 1, "author": {"nickname": "", "username": "dan"}, "body": "回三"},
        {"id": 6, "parent_id": 99, "author": {"username": "eve"}, "body": "孤儿"}
    ]})");
    CommentsDialog dialog(client, "share_post", "7", "t");
    // Replies follow their parent, not their place in the answer, so id 5 is shown before id 3.
    // The empty nickname of id 5 falls back to its username.
    ASSERT_TRUE(wait_shown(dialog, {"shareComment|阿米：第一", "shareReply|bob：回一", "shareReply|dan：回三",
                                    "shareComment|用户：<b>第二</b><img src=x>"}))
        << shown(dialog).join("\n").toStdString();
    // Plain-text format is what keeps the tags and the img element in the body from being
    // rendered.
    for (auto *line : dialog.findChildren<CommentLine *>()) EXPECT_EQ(line->text_label->textFormat(), Qt::PlainText);
}

TEST_F(CommentsDialogTest, FailedLoadReplacesTheListWithTheNotice) {
    server.set_json("GET", COMMENTS, R"({"comments": [{"id": 1, "body": "在"}]})");
    CommentsDialog dialog(client, "comp", "1", "t");
    ASSERT_TRUE(wait_shown(dialog, {"shareComment|用户：在"}));
    server.set("GET", COMMENTS, reply(500, R"({"error": "服务暂不可用"})"));
    dialog.refresh();
    // The failure's error text follows a fixed prefix, and the notice replaces the comment that
    // was shown before.
    ASSERT_TRUE(wait_shown(dialog, {"shareMuted|评论加载失败：服务暂不可用"}))
        << shown(dialog).join("\n").toStdString();
    // The next good load replaces the notice.
    server.set_json("GET", COMMENTS, R"({"comments": []})");
    dialog.refresh();
    ASSERT_TRUE(wait_shown(dialog, {"emptyState|还没有评论"}));
}

// Runs once with a stale success and once with a stale failure. Each time, the first request is
// answered after 600 ms, which is after the refresh has already been answered.
TEST_F(CommentsDialogTest, OnlyTheLaterOfTwoOverlappingLoadsIsShown) {
    struct Case {
        const char *name;
        CannedResponse slow;  // the first load's answer, arriving last
    };
    CannedResponse slow_ok = reply(200, R"({"comments": [{"id": 1, "body": "旧"}]})");
    slow_ok.delay = std::chrono::milliseconds(600);
    CannedResponse slow_fail = reply(500, R"({"error": "旧的失败"})");
    slow_fail.delay = std::chrono::milliseconds(600);
    for (const Case &c : {Case{"stale success", slow_ok}, Case{"stale failure", slow_fail}}) {
        SCOPED_TRACE(c.name);
        // Clears the log so that wait_requests counts only this round's first load.
        server.clear_requests();
        server.set("GET", COMMENTS, c.slow);
        CommentsDialog dialog(client, "comp", "1", "t");
        ASSERT_TRUE(wait_requests(COMMENTS, 1));
        server.set_json("GET", COMMENTS, R"({"comments": [{"id": 2, "body": "新"}]})");
        dialog.refresh();
        ASSERT_TRUE(wait_shown(dialog, {"shareComment|用户：新"}));
        // 900 ms outlasts the 600 ms delay of the first answer, so this checks that the late
        // answer changed nothing.
        QTest::qWait(900);  // the first answer has arrived meanwhile and was dropped
        EXPECT_EQ(shown(dialog), QStringList{"shareComment|用户：新"});
    }
}

TEST_F(CommentsDialogTest, SubmittingSendsTrimmedTextClearsTheInputAndReloads) {
    server.set_json("GET", COMMENTS, R"({"comments": []})");
    server.set_json("POST", COMMENTS, R"({"comment": {"id": 9}})");
    CommentsDialog dialog(client, "comp", "42", "t");
    ASSERT_TRUE(wait_requests(COMMENTS, 1));

    // Blank input sends nothing.
    dialog.input->setText("   ");
    dialog.submit_button->click();
    QTest::qWait(100);
    EXPECT_TRUE(server.requests_to(COMMENTS).size() == 1u);

    dialog.input->setText("  好阵容  ");
    // The next GET answer is set before the click, so the reload that follows the post shows the
    // new comment.
    server.set_json("GET", COMMENTS, R"({"comments": [{"id": 9, "author": {"username": "amy"}, "body": "好阵容"}]})");
    dialog.submit_button->click();
    // The button stays disabled while the post is in flight and is enabled again once it ends.
    EXPECT_FALSE(dialog.submit_button->isEnabled());
    ASSERT_TRUE(wait_shown(dialog, {"shareComment|amy：好阵容"}));
    EXPECT_EQ(dialog.input->text(), "");
    EXPECT_TRUE(wait_until([&] { return dialog.submit_button->isEnabled(); }));
    const Json sent = last_body(COMMENTS);
    // A top-level comment carries no parent_id, and the body is sent trimmed.
    EXPECT_EQ(sent, Json::parse(R"({"target_type": "comp", "target_id": "42", "body": "好阵容"})"));
}

TEST_F(CommentsDialogTest, FailedSubmitWarnsKeepsTheTextAndEnablesTheButton) {
    server.set_json("GET", COMMENTS, R"({"comments": []})");
    server.set("POST", COMMENTS, reply(401, R"({"error": "请先登录"})"));
    CommentsDialog dialog(client, "comp", "42", "t");
    // Queues an answer for the warning box so that it does not wait for a user.
    modals.answer_box();
    dialog.input->setText("好阵容");
    dialog.submit_button->click();
    ASSERT_TRUE(wait_until([&] { return !modals.boxes.empty(); }));
    EXPECT_EQ(modals.boxes[0].title, "评论失败");
    EXPECT_EQ(modals.boxes[0].text, "请先登录");
    EXPECT_EQ(modals.boxes[0].icon, QMessageBox::Warning);
    EXPECT_EQ(modals.boxes[0].button, "确定");
    // The warning box uses the dialog's own style sheet.
    EXPECT_EQ(modals.boxes[0].style, COMMENT_STYLE);
    EXPECT_TRUE(wait_until([&] { return dialog.submit_button->isEnabled(); }));
    // The text is kept after a failure, so the user can send it again.
    EXPECT_EQ(dialog.input->text(), "好阵容");
}

TEST_F(CommentsDialogTest, ReplyOnALineReloadsTheDialogAndShowsUnderItsParent) {
    server.set_json("GET", COMMENTS, R"({"comments": [
        {"id": 5, "author": {"username": "bob"}, "body": "顶", "target_type": "comp", "target_id": "42"}]})");
    server.set_json("POST", COMMENTS, R"({"comment": {"id": 6}})");
    CommentsDialog dialog(client, "comp", "42", "t");
    dialog.show();
    ASSERT_TRUE(wait_shown(dialog, {"shareComment|bob：顶"}));
    server.set_json("GET", COMMENTS, R"({"comments": [
        {"id": 5, "author": {"username": "bob"}, "body": "顶", "target_type": "comp", "target_id": "42"},
        {"id": 6, "parent_id": 5, "author": {"username": "amy"}, "body": "同意", "target_type": "comp", "target_id": "42"}]})");
    // The prompt answer is trimmed before sending, and the target comes from the dialog, not from
    // the prompt.
    modals.answer_prompt("  同意 ");
    dialog.findChildren<CommentLine *>().front()->reply_button->click();
    // After the reply is posted, the dialog reloads and shows amy's reply under bob's comment.
    ASSERT_TRUE(wait_shown(dialog, {"shareComment|bob：顶", "shareReply|amy：同意"}));
    EXPECT_EQ(modals.prompt_titles, std::vector<QString>{"回复评论"});
    EXPECT_EQ(last_body(COMMENTS),
              Json::parse(R"({"target_type": "comp", "target_id": "42", "body": "同意", "parent_id": 5})"));
    EXPECT_TRUE(modals.unexpected.empty());
}

TEST_F(CommentsDialogTest, ClosingWhileALoadRunsLeavesNoEffect) {
    CannedResponse slow = reply(200, R"({"comments": [{"id": 1, "body": "迟"}]})");
    slow.delay = std::chrono::milliseconds(300);
    server.set("GET", COMMENTS, slow);
    {
        CommentsDialog dialog(client, "comp", "1", "t");
        ASSERT_TRUE(wait_requests(COMMENTS, 1));
    }
    QTest::qWait(500);  // the answer arrives for a dialog that is gone
    // Waiting for the pool ensures that the worker task has finished before the checks below run.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(5000));
    QTest::qWait(20);  // and its result is handed to nobody
    EXPECT_TRUE(modals.boxes.empty());
    EXPECT_TRUE(modals.unexpected.empty());
    // A count of one shows that the late answer triggered no reload for the closed dialog.
    EXPECT_EQ(server.count(COMMENTS), 1u);  // no reload
    for (QWidget *widget : QApplication::allWidgets())
        EXPECT_FALSE(qobject_cast<CommentLine *>(widget) || qobject_cast<CommentsDialog *>(widget))
            << widget->metaObject()->className();
}

TEST_F(CommentsDialogTest, ALoadOutlivingItsDialogAndItsCallersClientStillHasTheClient) {
    CannedResponse slow = reply(200, R"({"comments": []})");
    slow.delay = std::chrono::milliseconds(300);
    server.set("GET", COMMENTS, slow);
    {
        CommentsDialog dialog(client, "comp", "1", "t");
        // The dialog's load must keep the client alive by itself once the fixture's handle is
        // reset.
        client.reset();  // the caller lets its client go while the load is still on its way
    }
    // The task ends with the answer, on the client it holds (a freed one would fail here under the
    // address sanitizer).
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    // The request was still made and answered once, after both the dialog and the caller's client
    // handle were gone.
    EXPECT_EQ(server.count(COMMENTS), 1u);
}

}  // namespace
