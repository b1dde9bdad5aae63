// Two users of the real local service (velkor-server in this process, empty database) meet on the
// share page through the program's own client: a post with a picture, a like, a comment, a reply
// and a report.
#include <QBuffer>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "community/modal_driver.h"
#include "server/running_server.h"
#include "support/temp_dir.h"
#include "velkor/ui/community/comment_line.h"
#include "velkor/core/community/community_client.h"
#include "velkor/ui/community/community_common.h"
#include "velkor/ui/community/share_post_card.h"
#include "velkor/ui/community/share_image.h"
#include "velkor/ui/community/share_page.h"

using namespace velkor;
using namespace velkor::test;

namespace {

std::vector<SharePostCard *> cards(const SharePage &page) {
    std::vector<SharePostCard *> out;
    for (int i = 0; i < page.feed->count(); ++i)
        if (auto *card = qobject_cast<SharePostCard *>(page.feed->itemAt(i)->widget())) out.push_back(card);
    return out;
}

QStringList thread(const SharePostCard &card) {
    QStringList out;
    for (int i = 0; i < card.comment_area->count(); ++i)
        if (auto *line = qobject_cast<CommentLine *>(card.comment_area->itemAt(i)->widget()))
            out << line->objectName() + "|" + line->text_label->text();
    return out;
}

TEST(CommunityService, TwoUsersPostLikeCommentReplyAndReport) {
    TempDataDir dir;
    RunningServer service;
    ModalDriver modals;
    auto alice_client = std::make_shared<CommunityClient>(service.qbase_url(), dir.file("alice-session.json"));
    auto bob_client = std::make_shared<CommunityClient>(service.qbase_url(), dir.file("bob-session.json"));
    alice_client->register_account("alice", "alice-password");
    bob_client->register_account("bob", "bob-password");
    TasksDone tasks_done;

    // A real picture, 320 by 160, chosen through the page's file choice.
    QImage picture(320, 160, QImage::Format_RGB32);
    picture.fill(QColor(40, 120, 200));
    const QString picture_path = dir.file("board.png");
    ASSERT_TRUE(picture.save(picture_path, "PNG"));

    SharePage alice(alice_client);
    alice.show();
    ASSERT_TRUE(wait_until([&] { return alice.findChild<QLabel *>("emptyState") != nullptr; }));
    alice.compose_button->click();
    alice.text_edit->setPlainText("  三费速八，站位看图  ");
    modals.answer([&](QDialog *dialog) {
        auto *files = qobject_cast<QFileDialog *>(dialog);
        ASSERT_NE(files, nullptr);
        files->selectFile(picture_path);
        static_cast<QDialog *>(files)->accept();
    });
    alice.upload_button->click();
    ASSERT_EQ(alice.image_label->text(), "board.png");
    alice.publish_button->click();
    ASSERT_TRUE(wait_until([&] { return cards(alice).size() == 1; }));
    EXPECT_EQ(alice.image_label->text(), "未选择图片");

    // Bob sees it after his reload, with its picture from the service.
    SharePage bob(bob_client);
    bob.show();
    ASSERT_TRUE(wait_until([&] { return cards(bob).size() == 1; }));
    SharePostCard *post = cards(bob)[0];
    EXPECT_TRUE(post->meta_label->text().startsWith("alice · ")) << post->meta_label->text().toStdString();
    EXPECT_EQ(post->body_label->text(), "三费速八，站位看图");
    EXPECT_EQ(post->like_button->text(), "点赞 0");
    ASSERT_NE(post->image, nullptr);
    EXPECT_TRUE(post->image->url().startsWith(service.qbase_url() + "/")) << post->image->url().toStdString();
    ASSERT_TRUE(wait_until([&] { return post->image->has_image(); }));
    EXPECT_EQ(post->image->image().size(), QSize(320, 160));
    EXPECT_EQ(post->image->width(), 400);

    // The like reloads the feed, which comes back liked by Bob.
    post->like_button->click();
    ASSERT_TRUE(wait_until([&] {
        auto now = cards(bob);
        return now.size() == 1 && now[0]->like_button->text() == "已赞 1";
    }));

    // A comment, then Alice's reply to it on her own page.
    modals.answer_prompt("学到了");
    cards(bob)[0]->comment_button->click();
    ASSERT_TRUE(wait_until([&] {
        auto now = cards(bob);
        return now.size() == 1 && now[0]->comment_button->text() == "评论 1" &&
               thread(*now[0]) == QStringList{"shareComment|bob：学到了"};
    }));

    alice.refresh();
    ASSERT_TRUE(wait_until([&] {
        auto now = cards(alice);
        return now.size() == 1 && thread(*now[0]).size() == 1;
    }));
    modals.answer_prompt("谢谢支持");
    auto *line = qobject_cast<CommentLine *>(cards(alice)[0]->comment_area->itemAt(0)->widget());
    ASSERT_NE(line, nullptr);
    line->reply_button->click();
    const QStringList replied{"shareComment|bob：学到了", "shareReply|alice：谢谢支持"};
    ASSERT_TRUE(wait_until([&] { return thread(*cards(alice)[0]) == replied; }));

    // Bob's feed shows the thread and the counts the service returns.
    bob.refresh();
    ASSERT_TRUE(wait_until([&] {
        auto now = cards(bob);
        return now.size() == 1 && thread(*now[0]) == replied && now[0]->comment_button->text() == "评论 2";
    }));

    // A report is accepted.
    modals.answer_prompt("");
    modals.answer_box();
    cards(bob)[0]->report_button->click();
    ASSERT_TRUE(wait_until([&] { return modals.boxes.size() == 1; }));
    EXPECT_EQ(modals.boxes[0].title, "已举报");
    EXPECT_EQ(modals.boxes[0].text, "感谢反馈，管理员会处理。");
    EXPECT_TRUE(modals.unexpected.empty()) << modals.unexpected.front().toStdString();
}

}  // namespace
