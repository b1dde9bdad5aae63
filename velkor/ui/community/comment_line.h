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

// One comment or reply: "author：body" and the actions like, reply and report. `refresh_callback`
// reloads the list the line belongs to (a card's comments or the comments dialog).
class CommentLine : public QFrame {
    Q_OBJECT
public:
    CommentLine(CommunityHandle client, Comment comment, std::function<void()> refresh_callback, bool reply = false,
                QWidget *parent = nullptr);

    const Comment &comment() const { return comment_; }
    long long comment_id() const { return comment_.id; }

    QLabel *text_label = nullptr;
    QPushButton *like_button = nullptr;
    QPushButton *reply_button = nullptr;
    QPushButton *report_button = nullptr;

private:
    void _like();
    void _reply();
    void _report();

    CommunityHandle client_;
    Comment comment_;
    std::function<void()> refresh_callback_;
    bool reply_;
    WorkerSet workers_{this};
};

// Lays out a received comment list as a two-level thread, inserting the lines into `list` from
// `insert_at` on: each top-level comment in the order received, directly followed by its replies in
// the order received. Comments whose parent is a reply or is missing get no line. Returns the
// number of lines inserted.
int lay_out_comment_thread(QVBoxLayout *list, int insert_at, const CommentList &comments, const CommunityHandle &client,
                           const std::function<void()> &refresh_callback, QWidget *parent);

}  // namespace velkor
