#pragma once

#include <QFrame>
#include <QString>
#include <QTimer>

#include "velkor/core/base/workers.h"
#include "velkor/ui/community/community_common.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace velkor {

// The community feed inside the main window: the posts of signed-in users with their images,
// likes and comment threads, and an editor to publish a post with an optional image. Reloads when
// shown and every AUTO_REFRESH_MS while visible; results of superseded reloads are dropped.
class SharePage : public QFrame {
    Q_OBJECT
public:
    // A chosen image file larger than this is refused before it is read (far above what the
    // service accepts, so that a file chosen by mistake cannot exhaust memory).
    static constexpr qint64 MAX_IMAGE_FILE_BYTES = 32ll * 1024 * 1024;

    explicit SharePage(CommunityHandle client, QWidget *parent = nullptr);

    // Reloads the feed; also the reload callback of every post card.
    void refresh();

    bool editor_expanded() const { return editor_expanded_; }
    const QString &image_path() const { return image_path_; }

    QLabel *title = nullptr;
    QPushButton *compose_button = nullptr;
    QPushButton *back_button = nullptr;
    QFrame *editor = nullptr;
    QPlainTextEdit *text_edit = nullptr;
    QLabel *image_label = nullptr;
    // The chosen picture, small, with the way to take it off again before publishing.
    QWidget *image_preview_row = nullptr;
    QLabel *image_preview = nullptr;
    QPushButton *remove_image_button = nullptr;
    QPushButton *upload_button = nullptr;
    QPushButton *publish_button = nullptr;
    QLabel *status = nullptr;
    QScrollArea *scroll = nullptr;
    QVBoxLayout *feed = nullptr;  // cards or the empty-state label, always ending with a stretch
    QTimer refresh_timer;

    static constexpr int PREVIEW_WIDTH = 160;
    static constexpr int PREVIEW_HEIGHT = 90;

signals:
    void close_requested();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void _toggle_editor();
    void _set_editor_expanded(bool expanded);
    void _choose_image();
    // Takes `path` as the image of the next post (what the file choice does after a choice).
    void _set_image_path(const QString &path);
    void _remove_image();
    void _publish();
    void _show_posts(const QVariant &result);
    void _load_preview(const QString &path);

    CommunityHandle client_;
    QString image_path_;
    WorkerSet workers_{this};
    int refresh_token_ = 0;
    int preview_token_ = 0;
    bool editor_expanded_ = false;
};

// Reads the image file of a new post off the interface thread: refuses a file larger than
// `max_bytes` before reading it and an unreadable one, both with a Chinese sentence (UserError).
QByteArray read_post_image(const QString &path, qint64 max_bytes = SharePage::MAX_IMAGE_FILE_BYTES);

}  // namespace velkor
