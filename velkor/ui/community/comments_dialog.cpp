/*
 * Builds a dialog with a one-line input, a submit button and a scrolling list of one target's
 * comments, and it starts loading that list from the constructor. refresh() tags each load with an
 * increasing token, so only the newest answer is shown. Results wait in apply_when_unblocked while
 * another modal dialog is above this one. The list layout keeps a stretch as its last item:
 * _clear_list removes everything before it, and notices and comment lines are inserted ahead of
 * it. Submitting posts a comment, empties the field and reloads.
 */
#include "velkor/ui/community/comments_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "velkor/ui/community/comment_line.h"
#include "velkor/core/community/community_client.h"
#include "velkor/ui/community/community_common.h"

namespace velkor {

CommentsDialog::CommentsDialog(CommunityHandle client, QString target_type, QString target_id, const QString &title,
                               QWidget *parent)
    : QDialog(parent),
      client_(std::move(client)),
      target_type_(std::move(target_type)),
      target_id_(std::move(target_id)) {
    setWindowTitle(title);
    setMinimumSize(500, 580);
    setStyleSheet(COMMENT_STYLE);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(12);

    heading = new QLabel(title, this);
    heading->setObjectName("shareTitle");
    heading->setTextFormat(Qt::PlainText);
    layout->addWidget(heading);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    input = new QLineEdit(this);
    input->setPlaceholderText(QStringLiteral("写下你的看法"));
    row->addWidget(input, 1);
    submit_button = new QPushButton(QStringLiteral("发表评论"), this);
    submit_button->setObjectName("shareAction");
    submit_button->setProperty("primary", true);
    submit_button->setAutoDefault(false);
    row->addWidget(submit_button);
    layout->addLayout(row);
    connect(submit_button, &QPushButton::clicked, this, &CommentsDialog::_submit);
    // Enter in the field submits instead of closing the dialog through a default button.
    connect(input, &QLineEdit::returnPressed, this, &CommentsDialog::_submit);

    scroll = new QScrollArea(this);
    scroll->setObjectName("shareScroll");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    content->setObjectName("shareScrollContent");
    list = new QVBoxLayout(content);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(8);
    // The stretch is added before anything else and every later insert goes in front of it, so it
    // stays last and pushes a short list to the top.
    list->addStretch();
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    // The first load starts here, before the caller shows the dialog.
    refresh();
}

void CommentsDialog::refresh() {
    // Example: two quick reloads take tokens 1 and 2. If load 1 answers after that, 1 ≠
    // refresh_token_ (2), so its result is dropped.
    const int token = ++refresh_token_;
    CommunityHandle client = client_;
    const QString type = target_type_, id = target_id_;
    // The client and the target are copied into the task, so the background work never reads the
    // dialog.
    auto *worker = Worker::from([client, type, id] { return client->list_comments(type, id); });
    // `this` is the context object, so Qt cuts this connection when the dialog is destroyed, and a
    // late result reaches nothing.
    connect(worker->worker_signals(), &WorkerSignals::succeeded, this, [this, token](const QVariant &result) {
        // The rebuild waits while a prompt or message box opened by one of the lines is up, so
        // that line is not deleted beneath it.
        apply_when_unblocked(this, [this, token, result] {
            if (token == refresh_token_) _show_comments(result);
        });
    });
    connect(worker->worker_signals(), &WorkerSignals::failed, this, [this, token](const QString &text) {
        apply_when_unblocked(this, [this, token, text] {
            if (token != refresh_token_) return;
            _clear_list();
            _show_notice(QStringLiteral("评论加载失败：") + text, "shareMuted");
        });
    });
    workers_.start(worker);
}

void CommentsDialog::_clear_list() {
    // Everything but the final stretch.
    while (list->count() > 1) {
        // Removing index 0 repeatedly empties the list from the front. Deleting the item's widget
        // destroys the line or notice; deleting a null pointer does nothing.
        QLayoutItem *item = list->takeAt(0);
        delete item->widget();
        delete item;
    }
}

void CommentsDialog::_show_notice(const QString &text, const char *object_name) {
    auto *label = new QLabel(list->parentWidget());
    label->setObjectName(object_name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(shown_text(text));
    // Only the empty-state notice is centred; load errors stay left-aligned.
    if (qstrcmp(object_name, "emptyState") == 0) label->setAlignment(Qt::AlignCenter);
    // count() - 1 is the stretch's index, so the notice lands just above it.
    list->insertWidget(list->count() - 1, label);
}

void CommentsDialog::_show_comments(const QVariant &result) {
    _clear_list();
    const CommentList comments = result.value<CommentList>();
    // The reload callback holds a QPointer rather than `this`, so a call after the dialog is gone
    // does nothing.
    QPointer<CommentsDialog> self(this);
    const int shown = lay_out_comment_thread(
        list, 0, comments, client_,
        [self] {
            if (self) self->refresh();
        },
        list->parentWidget());
    // If every comment is an orphan or a reply to a reply, nothing is shown at all, because the
    // empty notice needs a list that is truly empty.
    if (shown == 0 && comments.empty()) _show_notice(QStringLiteral("还没有评论"), "emptyState");
}

void CommentsDialog::_submit() {
    const QString text = input->text().trimmed();
    // Whitespace-only input sends nothing and leaves the field as it is.
    if (text.isEmpty()) return;
    CommunityHandle client = client_;
    const QString type = target_type_, id = target_id_;
    // The submit button stays disabled until the task ends. A failure shows a "评论失败" warning and
    // keeps the typed text.
    start_action(
        this, workers_, submit_button,
        [client, type, id, text] { return QVariant::fromValue(client->create_comment(type, id, text)); },
        [this](const QVariant &) {
            // This runs only while the dialog lives, because start_action connects it with the
            // dialog as context.
            input->clear();
            refresh();
        },
        QStringLiteral("评论失败"));
}

}  // namespace velkor
