#pragma once

#include <QFrame>

class QAction;
class QHBoxLayout;
class QLineEdit;
class QPushButton;

namespace velkor {

class PickArea;
class StatusLine;

// The bot control panel: the control row (the auto-pick switch, the status line, the lineup code
// field with its copy action, and the import, save, delete and clear buttons) over the pick area.
// It shows what it is told and reports the clicks; what they do is the window's business.
class BotPanel : public QFrame {
    Q_OBJECT
public:
    BotPanel(int slot_size, QWidget *parent = nullptr);

    // The switch reads "自动拿牌<key>：开" or "…：关", green while on.
    void show_auto_pick(const QString &key, bool enabled);

    QPushButton *auto_pick_switch() const { return auto_pick_switch_; }
    StatusLine *status_line() const { return status_line_; }
    QLineEdit *lineup_code() const { return lineup_code_; }
    QAction *copy_code_action() const { return copy_code_action_; }  // inside the code field
    QPushButton *import_code() const { return import_code_; }
    QPushButton *save_button() const { return save_button_; }
    QPushButton *delete_lineup_button() const { return delete_lineup_button_; }  // shown for a saved lineup
    QPushButton *clear_button() const { return clear_button_; }
    PickArea *pick_area() const { return pick_area_; }

signals:
    void auto_pick_clicked();
    // The code field's Return and the "导入码" button.
    void import_requested();
    void copy_code_requested();
    void save_requested();
    void delete_requested();
    void clear_requested();

private:
    void _build_control_row(QHBoxLayout *row);

    QPushButton *auto_pick_switch_ = nullptr;
    StatusLine *status_line_ = nullptr;
    QLineEdit *lineup_code_ = nullptr;
    QAction *copy_code_action_ = nullptr;
    QPushButton *import_code_ = nullptr;
    QPushButton *save_button_ = nullptr;
    QPushButton *delete_lineup_button_ = nullptr;
    QPushButton *clear_button_ = nullptr;
    PickArea *pick_area_ = nullptr;
};

}  // namespace velkor
