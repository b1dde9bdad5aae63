#pragma once

#include <QFrame>

class QAction;
class QHBoxLayout;
class QLineEdit;
class QPushButton;

namespace velkor {

class NoticeBubble;
class PickArea;
class StatusLine;

// The bot control panel: the control row (the auto-pick switch, the status line, the lineup code
// field with its copy action, and the import, save, delete and clear buttons), the calibration
// hint while the shop is not calibrated, and the pick area with a notice that can lie over it.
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
    NoticeBubble *notice() const { return notice_; }  // over the pick area

    // The calibration hint under the switch: the missing calibration in words and the entries
    // that start one. Shown while no usable shop regions are stored.
    void show_calibration_hint(bool shown);
    QWidget *calibration_hint() const { return calibration_hint_; }
    QPushButton *calibrate_button() const { return calibrate_button_; }
    QPushButton *auto_calibrate_button() const { return auto_calibrate_button_; }
    // The hint's row of entries, after the text; another way to calibrate is added here.
    QHBoxLayout *calibration_actions() const { return calibration_actions_; }

signals:
    void auto_pick_clicked();
    // The code field's Return and the "导入码" button.
    void import_requested();
    void copy_code_requested();
    void save_requested();
    void delete_requested();
    void clear_requested();
    // The hint's "标定商店区域".
    void calibrate_requested();
    // The hint's "自动识别商店".
    void auto_calibrate_requested();

private:
    void _build_control_row(QHBoxLayout *row);
    QWidget *_build_calibration_hint();

    QPushButton *auto_pick_switch_ = nullptr;
    StatusLine *status_line_ = nullptr;
    QLineEdit *lineup_code_ = nullptr;
    QAction *copy_code_action_ = nullptr;
    QPushButton *import_code_ = nullptr;
    QPushButton *save_button_ = nullptr;
    QPushButton *delete_lineup_button_ = nullptr;
    QPushButton *clear_button_ = nullptr;
    PickArea *pick_area_ = nullptr;
    NoticeBubble *notice_ = nullptr;
    QWidget *calibration_hint_ = nullptr;
    QPushButton *calibrate_button_ = nullptr;
    QPushButton *auto_calibrate_button_ = nullptr;
    QHBoxLayout *calibration_actions_ = nullptr;
};

}  // namespace velkor
