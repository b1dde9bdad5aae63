/*
 * Builds the widget for one comment or reply and lays out a received comment list as a two-level
 * thread. The widget shows "author：body" as plain text, cut by shown_text, with like, reply and
 * report buttons. Each button runs its service call as a background task through the shared
 * community helpers. On success, like and reply call refresh_callback to reload the list that owns
 * the line, while report shows its own thanks box. lay_out_comment_thread groups replies by parent
 * id in one pass, then inserts each top-level line directly followed by its group.
 */
#include "velkor/ui/community/comment_line.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <map>
#include <vector>

#include "velkor/core/community/community_client.h"
#include "velkor/ui/community/community_common.h"

namespace velkor {

namespace {

// The object name is the hook the community style sheet uses for the small action buttons.
QPushButton *tiny_button(const QString &text, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName("shareTinyAction");
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

}  // namespace

CommentLine::CommentLine(CommunityHandle client, Comment comment, std::function<void()> refresh_callback, bool reply,
                         QWidget *parent)
    : QFrame(parent),
      client_(std::move(client)),
      comment_(std::move(comment)),
      refresh_callback_(std::move(refresh_callback)),
      reply_(reply) {
    // The object name picks the style sheet rules, and replies get a left margin of 12 instead of
    // 10.
    setObjectName(reply_ ? "shareReply" : "shareComment");
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(reply_ ? 12 : 10, 7, 10, 7);
    layout->setSpacing(5);

    text_label = new QLabel(this);
    text_label->setObjectName("shareCommentText");
    text_label->setTextFormat(Qt::PlainText);
    text_label->setWordWrap(true);
    // shown_text caps the joined "author：body" string as a whole, so a very long name also
    // shortens the body that remains visible.
    text_label->setText(shown_text(comment_.author.author_name() + QStringLiteral("：") + comment_.body));
    layout->addWidget(text_label);

    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    // A comment the user likes reads "已赞" in the active colour, like a liked post.
    const bool liked = comment_.liked;
    like_button =
        tiny_button((liked ? QStringLiteral("已赞 %1") : QStringLiteral("赞 %1")).arg(comment_.like_count), this);
    // The liked state is exposed to the style sheet as a dynamic property.
    like_button->setProperty("active", liked);
    reply_button = tiny_button(QStringLiteral("回复"), this);
    report_button = tiny_button(QStringLiteral("举报"), this);
    row->addWidget(like_button);
    row->addWidget(reply_button);
    row->addWidget(report_button);
    row->addStretch();
    layout->addLayout(row);

    connect(like_button, &QPushButton::clicked, this, &CommentLine::_like);
    connect(reply_button, &QPushButton::clicked, this, &CommentLine::_reply);
    connect(report_button, &QPushButton::clicked, this, &CommentLine::_report);
}

void CommentLine::_like() {
    // Only the shared client and the id go into the task, so the background work never touches
    // this widget, which a list reload may destroy.
    const long long id = comment_id();
    start_action(
        this, workers_, like_button, [client = client_, id] { return QVariant::fromValue(client->like_comment(id)); },
        refresh_after(refresh_callback_), QStringLiteral("点赞失败"));
}

void CommentLine::_reply() {
    // Target type and id are copied out for the same reason. Unlike the dialog's top-level
    // comment, this call passes this comment's id as a fourth argument.
    const QString target_type = comment_.target_type;
    const QString target_id = comment_.target_id;
    const long long id = comment_id();
    prompt_action(
        this, workers_, reply_button, QStringLiteral("回复评论"), QStringLiteral("内容："), PromptText::Required,
        [client = client_, target_type, target_id, id](const QString &text) {
            return QVariant::fromValue(client->create_comment(target_type, target_id, text, id));
        },
        refresh_after(refresh_callback_), QStringLiteral("回复失败"));
}

void CommentLine::_report() {
    const long long id = comment_id();
    // A report does not reload the list; report_action shows the thanks box instead.
    report_action(
        this, workers_, report_button, QStringLiteral("举报评论"),
        [client = client_, id](const QString &reason) {
            return QVariant::fromValue(client->report_comment(id, reason));
        },
        QStringLiteral("举报失败"));
}

int lay_out_comment_thread(QVBoxLayout *list, int insert_at, const CommentList &comments, const CommunityHandle &client,
                           const std::function<void()> &refresh_callback, QWidget *parent) {
    // These pointers point into `comments` and are used only during this call, because each
    // CommentLine copies the Comment it shows.
    std::vector<const Comment *> top_level;
    std::map<long long, std::vector<const Comment *>> replies;
    for (const Comment &comment : comments) {
        // A comment with a parent_id is grouped under that id even when no such comment is in the
        // list. Because of push_back, each group keeps the received order.
        if (comment.parent_id)
            replies[*comment.parent_id].push_back(&comment);
        else
            top_level.push_back(&comment);
    }
    int inserted = 0;
    // Only top-level comments look up a group, so replies to replies and orphans get no line.
    // Example: A (top), B (reply to A), C (reply to B), D (top) yields A, B, D, and the function
    // returns 3.
    for (const Comment *comment : top_level) {
        // insert_at + inserted keeps the new lines contiguous. A stretch placed after insert_at
        // stays below them.
        list->insertWidget(insert_at + inserted++, new CommentLine(client, *comment, refresh_callback, false, parent));
        auto group = replies.find(comment->id);
        if (group == replies.end()) continue;
        for (const Comment *reply : group->second)
            list->insertWidget(insert_at + inserted++, new CommentLine(client, *reply, refresh_callback, true, parent));
    }
    return inserted;
}

}  // namespace velkor
