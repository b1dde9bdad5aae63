#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

namespace velkor {

// A small dark modal dialog asking for one line of text (a lineup name). It validates nothing:
// text() returns what was typed, untrimmed, and the caller decides what an empty name means.
class NameInputDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int DIALOG_WIDTH = 320;

    NameInputDialog(QWidget *parent, const QString &title, const QString &label, const QString &default_text = {});

    QString text() const;

    QLineEdit *edit() const { return edit_; }
    QPushButton *save_button() const { return save_; }
    QPushButton *cancel_button() const { return cancel_; }

private:
    QLineEdit *edit_ = nullptr;
    QPushButton *save_ = nullptr;
    QPushButton *cancel_ = nullptr;
};

}  // namespace velkor
