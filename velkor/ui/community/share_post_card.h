#pragma once

#include <functional>

#include <QFrame>

#include "velkor/core/community/community_records.h"
#include "velkor/core/base/workers.h"
#include "velkor/ui/community/community_common.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velkor {

class ShareImage;

// One share post: the author and time, the text, the optional image thumbnail, the actions like,
// comment and report, and the post's comment thread, which the card loads when it is built.
// `refresh_callback` reloads what must change after a like or a new comment (the whole feed).
class SharePostCard : public QFrame {
    Q_OBJECT
public:
    SharePostCard(CommunityHandle client, Post post, std::function<void()> refresh_callback, QWidget *parent = nullptr);

    const Post &post() const { return post_; }
    long long post_id() const { return post_.id; }

    QLabel *meta_label = nullptr;
    QLabel *body_label = nullptr;
    ShareImage *image = nullptr;  // absent for a post without a picture
    QPushButton *like_button = nullptr;
    QPushButton *comment_button = nullptr;
    QPushButton *report_button = nullptr;
    QVBoxLayout *comment_area = nullptr;

    // Reloads the card's comments; also the reload callback of its comment lines.
    void load_comments();

private:
    void _like();
    void _comment();
    void _report();
    void _open_preview(const QString &url);
    void _show_comments(const QVariant &result);

    CommunityHandle client_;
    Post post_;
    std::function<void()> refresh_callback_;
    WorkerSet workers_{this};
    int comment_token_ = 0;
};

}  // namespace velkor
