#pragma once

#include <QDialog>
#include <QString>

#include "velkor/core/base/workers.h"
#include "velkor/ui/community/community_common.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace velkor {

// Lists and adds comments of any commentable target of the community service ("comp" with a comp
// id, "share_post" with a post id, ...). Builds itself and starts the first load at once; the
// caller runs it modally. Tasks still running when it closes deliver nothing afterwards.
class CommentsDialog : public QDialog {
    Q_OBJECT
public:
    CommentsDialog(CommunityHandle client, QString target_type, QString target_id, const QString &title,
                   QWidget *parent = nullptr);

    // Reloads the list; also the reload callback of every comment line in the dialog.
    void refresh();

    const QString &target_type() const { return target_type_; }
    const QString &target_id() const { return target_id_; }

    QLabel *heading = nullptr;
    QLineEdit *input = nullptr;
    QPushButton *submit_button = nullptr;
    QScrollArea *scroll = nullptr;
    QVBoxLayout *list = nullptr;  // lines and notices, always ending with a stretch

private:
    void _submit();
    void _clear_list();
    void _show_comments(const QVariant &result);
    void _show_notice(const QString &text, const char *object_name);

    CommunityHandle client_;
    QString target_type_;
    QString target_id_;
    WorkerSet workers_{this};
    int refresh_token_ = 0;
};

}  // namespace velkor
