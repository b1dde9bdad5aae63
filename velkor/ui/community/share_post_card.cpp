/*
 * Builds one feed card from a Post record: plain-text author, time and body, a thumbnail only when
 * the post has an image URL, a row of like, comment and report buttons, and the comment thread
 * below them. The thread loads as soon as the card is built and reloads under its own
 * comment_token_. Like and comment call refresh_callback_ afterwards; when that callback is
 * SharePage::refresh, the whole feed is rebuilt and this card is replaced. Network calls run as
 * Worker jobs on the card's own workers_.
 */
#include "velkor/ui/community/share_post_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "velkor/ui/community/comment_line.h"
#include "velkor/core/community/community_client.h"
#include "velkor/ui/community/community_common.h"
#include "velkor/ui/community/share_image.h"

namespace velkor {

namespace {

QPushButton *mini_button(const QString &text, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName("shareMiniAction");
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// PlainText keeps user-written names and bodies from being taken as markup; the text passes
// through shown_text first.
QLabel *plain_label(const QString &text, const char *object_name, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setObjectName(object_name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(shown_text(text));
    return label;
}

}  // namespace

SharePostCard::SharePostCard(CommunityHandle client, Post post, std::function<void()> refresh_callback, QWidget *parent)
    : QFrame(parent),
      client_(std::move(client)),
      post_(std::move(post)),
      refresh_callback_(std::move(refresh_callback)) {
    setObjectName("shareCard");
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(10);

    meta_label = plain_label(post_.author.author_name() + QStringLiteral(" · ") + post_.created_at, "shareMuted", this);
    layout->addWidget(meta_label);
    body_label = plain_label(post_.body, "shareBody", this);
    layout->addWidget(body_label);

    if (!post_.image_url.isEmpty()) {
        // The stored image URL is made absolute through the client before loading; clicking the
        // thumbnail opens the large preview.
        image = new ShareImage(client_->absolute_url(post_.image_url), 6, this);
        connect(image, &ShareImage::clicked, this, &SharePostCard::_open_preview);
        layout->addWidget(image, 0, Qt::AlignHCenter);
    }

    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    const QString liked = post_.liked ? QStringLiteral("已赞") : QStringLiteral("点赞");
    // The counts are those of the Post as listed. They change only on a feed reload, except that
    // _show_comments may raise the comment count.
    like_button = mini_button(liked + QStringLiteral(" %1").arg(post_.like_count), this);
    comment_button = mini_button(QStringLiteral("评论 %1").arg(post_.comment_count), this);
    report_button = mini_button(QStringLiteral("举报"), this);
    actions->addWidget(like_button);
    actions->addWidget(comment_button);
    actions->addWidget(report_button);
    actions->addStretch();
    layout->addLayout(actions);
    connect(like_button, &QPushButton::clicked, this, &SharePostCard::_like);
    connect(comment_button, &QPushButton::clicked, this, &SharePostCard::_comment);
    connect(report_button, &QPushButton::clicked, this, &SharePostCard::_report);

    comment_area = new QVBoxLayout;
    comment_area->setSpacing(7);
    layout->addLayout(comment_area);

    load_comments();
}

void SharePostCard::load_comments() {
    // Same token pattern as the page's feed: a reply is applied only if no later load_comments has
    // started since.
    const int token = ++comment_token_;
    CommunityHandle client = client_;
    const QString id = QString::number(post_id());
    // Comments are listed by target kind "share_post" and the post id in text form.
    auto *worker = Worker::from([client, id] { return client->list_comments(QStringLiteral("share_post"), id); });
    connect(worker->worker_signals(), &WorkerSignals::succeeded, this, [this, token](const QVariant &result) {
        apply_when_unblocked(this, [this, token, result] {
            if (token == comment_token_) _show_comments(result);
        });
    });
    // A failed load is silent: the thread keeps what it showed.
    workers_.start(worker);
}

void SharePostCard::_show_comments(const QVariant &result) {
    // Unlike the feed, this layout has no stretch to keep, so items are taken until takeAt returns
    // null.
    while (QLayoutItem *item = comment_area->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // A reply lands in the thread at once; the count beside "评论" follows it without waiting for
    // the feed's next reload. The listed thread may be cut to the latest comments, so it only
    // ever raises the count the service gave.
    const CommentList thread = result.value<CommentList>();
    // Example: the service reported 12 and the thread now lists 13 after a reply, so the button
    // shows 评论 13. If the thread were cut to 10, the count would stay at 12.
    const auto listed = static_cast<long long>(thread.size());
    if (listed > post_.comment_count) {
        post_.comment_count = listed;
        comment_button->setText(QStringLiteral("评论 %1").arg(listed));
    }
    // Comment lines keep this reload callback, so it goes through a QPointer and does nothing once
    // the card is gone.
    QPointer<SharePostCard> self(this);
    lay_out_comment_thread(
        comment_area, 0, thread, client_,
        [self] {
            if (self) self->load_comments();
        },
        this);
}

// The job gets only the client and the id, so it does not reach into the card's members.
void SharePostCard::_like() {
    const long long id = post_id();
    start_action(
        this, workers_, like_button,
        [client = client_, id] { return QVariant::fromValue(client->like_share_post(id)); },
        refresh_after(refresh_callback_), QStringLiteral("点赞失败"));
}

void SharePostCard::_comment() {
    const QString id = QString::number(post_id());
    prompt_action(
        this, workers_, comment_button, QStringLiteral("发表评论"), QStringLiteral("内容："), PromptText::Required,
        [client = client_, id](const QString &text) {
            return QVariant::fromValue(client->create_comment(QStringLiteral("share_post"), id, text));
        },
        refresh_after(refresh_callback_), QStringLiteral("评论失败"));
}

// Unlike like and comment, no refresh_after is passed here, so a report does not reload the feed.
void SharePostCard::_report() {
    const long long id = post_id();
    report_action(
        this, workers_, report_button, QStringLiteral("举报分享"),
        [client = client_, id](const QString &reason) {
            return QVariant::fromValue(client->report_share_post(id, reason));
        },
        QStringLiteral("举报失败"));
}

// Modal: exec() blocks until the dialog is closed, and the dialog lives only on this stack frame.
void SharePostCard::_open_preview(const QString &url) {
    ImagePreviewDialog dialog(url, dialog_parent(this));
    dialog.exec();
}

}  // namespace velkor
