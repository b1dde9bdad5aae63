/*
 * Builds the community page: a header with compose and back buttons, a collapsible editor for text
 * plus one optional image, a status line, and a scrolling feed of SharePostCard widgets. Listing
 * posts, publishing and decoding the preview run as Worker jobs started on workers_, and their
 * results come back as signals handled on this object. refresh_token_ and preview_token_ are
 * counters bumped at each new request, so a reply whose captured token no longer matches is
 * ignored. Showing the page reloads it and starts the auto-refresh timer; hiding it stops the
 * timer and collapses the editor. read_post_image bounds both the preview read and the upload
 * read.
 */
#include "velkor/ui/community/share_page.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include "velkor/core/base/image_cache.h"
#include "velkor/core/community/community_client.h"
#include "velkor/ui/community/community_common.h"
#include "velkor/ui/community/share_post_card.h"
#include "velkor/core/base/user_error.h"

namespace velkor {

namespace {

// Gives every page button the same object name and a pointing cursor; only main actions also get
// the "primary" property, which the style sheet can match on.
QPushButton *action_button(const QString &text, bool primary, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName("shareAction");
    if (primary) button->setProperty("primary", true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

}  // namespace

// Two checks against max_bytes: the size reported before opening, which refuses a large file
// without reading it, and the length actually read. With the default 32 MiB bound the message
// shows 32, because the bound is divided by 1 MiB with integer division; a 1.5 MiB bound would
// show 1.
QByteArray read_post_image(const QString &path, qint64 max_bytes) {
    const QFileInfo info(path);
    // A missing path skips the size test and then fails at open with the device's error text.
    if (info.exists() && info.size() > max_bytes)
        throw UserError(
            QStringLiteral("图片文件过大（超过 %1 MB），请选择更小的图片。").arg(max_bytes / (1024 * 1024)));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw UserError(QStringLiteral("无法读取图片文件：") + file.errorString());
    // Read at most one byte past the bound: a file that grew after the check is refused too.
    QByteArray bytes = file.read(max_bytes + 1);
    // This can only hold when the file delivered all max_bytes + 1 bytes, that is, more than the
    // bound.
    if (bytes.size() > max_bytes)
        throw UserError(
            QStringLiteral("图片文件过大（超过 %1 MB），请选择更小的图片。").arg(max_bytes / (1024 * 1024)));
    // A read error partway through can leave a short array that passes the size test; the device's
    // error state catches that case instead of returning partial bytes.
    if (file.error() != QFileDevice::NoError)
        throw UserError(QStringLiteral("无法读取图片文件：") + file.errorString());
    return bytes;
}

// Widget tree, top to bottom: header, editor, status line, and the feed scroll area, which takes
// all extra height (stretch 1). Nothing is loaded here; the first reload comes from showEvent.
SharePage::SharePage(CommunityHandle client, QWidget *parent) : QFrame(parent), client_(std::move(client)) {
    setObjectName("sharePage");
    setStyleSheet(COMMENT_STYLE);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 14);
    layout->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    title = new QLabel(QStringLiteral("社区交流"), this);
    title->setObjectName("shareTitle");
    header->addWidget(title);
    header->addStretch();
    compose_button = action_button(QStringLiteral("发表内容"), true, this);
    back_button = action_button(QStringLiteral("返回阵容"), false, this);
    header->addWidget(compose_button);
    header->addWidget(back_button);
    layout->addLayout(header);
    // Back only re-emits close_requested; the owner decides what to show instead.
    connect(compose_button, &QPushButton::clicked, this, &SharePage::_toggle_editor);
    connect(back_button, &QPushButton::clicked, this, &SharePage::close_requested);

    editor = new QFrame(this);
    editor->setObjectName("shareEditor");
    auto *editor_layout = new QVBoxLayout(editor);
    editor_layout->setContentsMargins(12, 12, 12, 12);
    editor_layout->setSpacing(10);
    text_edit = new QPlainTextEdit(editor);
    text_edit->setObjectName("shareTextEdit");
    text_edit->setPlaceholderText(QStringLiteral("分享你的运营思路、站位理解、对局截图或反馈问题"));
    text_edit->setFixedHeight(96);
    editor_layout->addWidget(text_edit);
    // The preview row starts hidden. _set_image_path shows it and _remove_image hides it again.
    image_preview_row = new QWidget(editor);
    auto *preview_row = new QHBoxLayout(image_preview_row);
    preview_row->setContentsMargins(0, 0, 0, 0);
    preview_row->setSpacing(8);
    image_preview = new QLabel(image_preview_row);
    image_preview->setObjectName("sharePreview");
    image_preview->setFixedSize(PREVIEW_WIDTH, PREVIEW_HEIGHT);
    image_preview->setAlignment(Qt::AlignCenter);
    preview_row->addWidget(image_preview);
    remove_image_button = action_button(QStringLiteral("移除图片"), false, image_preview_row);
    preview_row->addWidget(remove_image_button, 0, Qt::AlignBottom);
    preview_row->addStretch(1);
    image_preview_row->hide();
    editor_layout->addWidget(image_preview_row);
    connect(remove_image_button, &QPushButton::clicked, this, &SharePage::_remove_image);
    auto *image_row = new QHBoxLayout;
    image_row->setSpacing(8);
    // PlainText, so a chosen file name is shown as written and never read as markup.
    image_label = new QLabel(QStringLiteral("未选择图片"), editor);
    image_label->setObjectName("shareMuted");
    image_label->setTextFormat(Qt::PlainText);
    image_row->addWidget(image_label, 1);
    upload_button = action_button(QStringLiteral("上传图片"), false, editor);
    publish_button = action_button(QStringLiteral("发表"), true, editor);
    image_row->addWidget(upload_button);
    image_row->addWidget(publish_button);
    editor_layout->addLayout(image_row);
    // Hidden to match editor_expanded_ starting false.
    editor->hide();
    layout->addWidget(editor);
    connect(upload_button, &QPushButton::clicked, this, &SharePage::_choose_image);
    connect(publish_button, &QPushButton::clicked, this, &SharePage::_publish);

    status = new QLabel(this);
    status->setObjectName("shareMuted");
    status->setTextFormat(Qt::PlainText);
    status->setWordWrap(true);
    layout->addWidget(status);

    scroll = new QScrollArea(this);
    scroll->setObjectName("shareScroll");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // After setWidget the scroll area owns content; _show_posts reaches it again through
    // feed->parentWidget().
    auto *content = new QWidget(scroll);
    content->setObjectName("shareScrollContent");
    feed = new QVBoxLayout(content);
    feed->setContentsMargins(0, 0, 0, 0);
    feed->setSpacing(12);
    // This stretch stays the last item: _show_posts removes everything before it and inserts cards
    // ahead of it, which keeps the cards packed at the top.
    feed->addStretch();
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    // Configured but not started. showEvent starts it and hideEvent stops it, so timed reloads
    // happen only while the page is shown.
    refresh_timer.setInterval(AUTO_REFRESH_MS);
    connect(&refresh_timer, &QTimer::timeout, this, &SharePage::refresh);
}

void SharePage::showEvent(QShowEvent *event) {
    QFrame::showEvent(event);
    // Only the page being shown counts, not the window coming back from being minimised.
    if (event->spontaneous()) return;
    // Reload at once instead of waiting a full AUTO_REFRESH_MS for the first tick.
    refresh();
    refresh_timer.start();
}

void SharePage::hideEvent(QHideEvent *event) {
    QFrame::hideEvent(event);
    // Same filter as showEvent: minimising keeps the timer running and the editor open. Collapsing
    // hides the editor only, so the typed text and chosen image stay.
    if (event->spontaneous()) return;
    refresh_timer.stop();
    _set_editor_expanded(false);
}

void SharePage::_toggle_editor() { _set_editor_expanded(!editor_expanded_); }

// Single place that keeps editor_expanded_, the editor's visibility and the compose button's label
// in step; focus moves to the text box only on expand.
void SharePage::_set_editor_expanded(bool expanded) {
    editor_expanded_ = expanded;
    editor->setVisible(expanded);
    compose_button->setText(expanded ? QStringLiteral("收起") : QStringLiteral("发表内容"));
    if (expanded) text_edit->setFocus();
}

// Each call takes a new token. With reloads 4 and 5 in flight, the reply for 4 is dropped
// whichever finishes first, because refresh_token_ is already 5. Only the client handle is
// captured into the job, not this widget.
void SharePage::refresh() {
    const int token = ++refresh_token_;
    status->setText(QStringLiteral("正在同步社区内容..."));
    CommunityHandle client = client_;
    auto *worker = Worker::from([client] { return client->list_share_posts(); });
    connect(worker->worker_signals(), &WorkerSignals::succeeded, this, [this, token](const QVariant &result) {
        // The token is compared inside the callback handed to apply_when_unblocked, against
        // refresh_token_ as it stands when that callback runs.
        apply_when_unblocked(this, [this, token, result] {
            if (token == refresh_token_) _show_posts(result);
        });
    });
    connect(worker->worker_signals(), &WorkerSignals::failed, this, [this, token](const QString &text) {
        // A failed reload only changes the status line; the feed keeps the cards it already shows.
        if (token == refresh_token_) status->setText(shown_text(QStringLiteral("分享区加载失败：") + text));
    });
    workers_.start(worker);
}

// Rebuilds the feed from scratch: every old item goes, then either one card per post or a single
// empty-state label is inserted, and the "syncing" status set by refresh is cleared.
void SharePage::_show_posts(const QVariant &result) {
    const PostList posts = result.value<PostList>();
    // count() > 1 spares the trailing stretch, and takeAt(0) removes from the front. With three
    // cards plus the stretch, three rounds run and only the stretch remains.
    while (feed->count() > 1) {
        QLayoutItem *item = feed->takeAt(0);
        // delete on a null widget() does nothing, so an item without a widget is handled too.
        delete item->widget();
        delete item;
    }
    QWidget *content = feed->parentWidget();
    if (posts.empty()) {
        auto *empty = new QLabel(QStringLiteral("还没有分享，来发第一条吧"), content);
        empty->setObjectName("emptyState");
        empty->setAlignment(Qt::AlignCenter);
        feed->insertWidget(0, empty);
    } else {
        // Cards keep this callback after this call returns, so it holds a QPointer; once the page
        // is destroyed the callback does nothing.
        QPointer<SharePage> self(this);
        const auto reload = [self] {
            if (self) self->refresh();
        };
        int index = 0;
        // index++ puts each card after the previous one and before the stretch, so cards appear in
        // the order the list gives.
        for (const Post &post : posts) feed->insertWidget(index++, new SharePostCard(client_, post, reload, content));
    }
    status->clear();
}

// An empty path means the dialog was cancelled; the current image choice stays as it is.
void SharePage::_choose_image() {
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("选择图片"), QString(),
                                                      QStringLiteral("Images (*.png *.jpg *.jpeg *.webp *.gif)"));
    if (!path.isEmpty()) _set_image_path(path);
}

// Shows the file name and a placeholder at once, then decodes the preview off the interface
// thread; the placeholder stays until that job answers.
void SharePage::_set_image_path(const QString &path) {
    image_path_ = path;
    image_label->setText(QFileInfo(path).fileName());
    image_preview->clear();
    image_preview->setText(QStringLiteral("正在读取..."));
    image_preview_row->show();
    _load_preview(path);
}

// Also called after a successful publish to reset the editor's image.
void SharePage::_remove_image() {
    ++preview_token_;  // a preview still on its way is dropped
    image_path_.clear();
    image_label->setText(QStringLiteral("未选择图片"));
    image_preview->clear();
    image_preview_row->hide();
}

// Same token pattern as refresh: choosing another image or removing this one bumps preview_token_,
// so only the latest decode can set the picture.
void SharePage::_load_preview(const QString &path) {
    const int token = ++preview_token_;
    // Read and decoded within the same bounds as the upload, off the interface thread.
    auto *worker = Worker::from([path] {
        const QImage image = ImageCache::decode(read_post_image(path));
        if (image.isNull()) throw UserError(QStringLiteral("无法预览"));
        // Fits the 160×90 label while keeping proportions: a 1920×1080 shot becomes 160×90, and a
        // 1000×1000 one becomes 90×90.
        return image.scaled(PREVIEW_WIDTH, PREVIEW_HEIGHT, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    });
    connect(worker->worker_signals(), &WorkerSignals::succeeded, this, [this, token](const QVariant &result) {
        if (token != preview_token_) return;
        image_preview->setPixmap(QPixmap::fromImage(result.value<QImage>()));
    });
    // The choice stays when no preview can be made: publishing says what is wrong with the file,
    // and the service judges the picture.
    connect(worker->worker_signals(), &WorkerSignals::failed, this, [this, token](const QString &) {
        if (token == preview_token_) image_preview->setText(QStringLiteral("无法预览"));
    });
    workers_.start(worker);
}

// Needs text or an image; text made only of spaces is empty after trimmed(), so with no image
// nothing happens and no status is shown. The file is read and Base64-encoded inside the job, so
// an oversized or unreadable file fails there with read_post_image's message.
void SharePage::_publish() {
    const QString body = text_edit->toPlainText().trimmed();
    // Copied now, so removing or changing the image while the job runs does not change what is
    // uploaded.
    const QString path = image_path_;
    if (body.isEmpty() && path.isEmpty()) return;
    publish_button->setEnabled(false);
    status->setText(QStringLiteral("正在发表..."));
    CommunityHandle client = client_;
    auto *worker = Worker::from([client, body, path] {
        QString encoded, name;
        if (!path.isEmpty()) {
            // Base64 output is pure ASCII, so fromLatin1 keeps it byte for byte.
            encoded = QString::fromLatin1(read_post_image(path).toBase64());
            name = QFileInfo(path).fileName();
        }
        return client->create_share_post(body, encoded, name);
    });
    // On success the text, the image and the open editor are all reset, and the feed reloads to
    // show the new post.
    connect(worker->worker_signals(), &WorkerSignals::succeeded, this, [this](const QVariant &) {
        text_edit->clear();
        _remove_image();
        _set_editor_expanded(false);
        refresh();
    });
    connect(worker->worker_signals(), &WorkerSignals::failed, this, [this](const QString &text) {
        status->setText(shown_text(QStringLiteral("发表失败：") + text));
        // The failure is shown both in the status line and in a warning dialog; the typed text and
        // the image stay for another try.
        show_warning(dialog_parent(this), QStringLiteral("发表失败"), text);
    });
    // The button is re-enabled on finished, after success and failure alike, through a QPointer so
    // a button already destroyed is not touched.
    QPointer<QWidget> button(publish_button);
    connect(worker->worker_signals(), &WorkerSignals::finished, this, [button] { set_enabled_if_alive(button, true); });
    workers_.start(worker);
}

}  // namespace velkor
