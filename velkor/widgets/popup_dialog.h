#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace velkor {

// A frameless dark modal popup over the main window: a title, a close button "×" (which accepts)
// and a scrolling content area, `content`, where subclasses put their widgets. It takes over the
// style sheet of its parent's top-level window, whose rules address its parts by object name.
class PopupDialog : public QDialog {
    Q_OBJECT
public:
    PopupDialog(QWidget *parent, const QString &title, int width, int height);

    // Centres the popup on the anchor's top-level window, never past the screen's left or top edge.
    void show_near(QWidget *anchor);

    QLabel *title_label() const { return title_; }
    QPushButton *close_button() const { return close_; }

protected:
    QVBoxLayout *content = nullptr;

private:
    QLabel *title_ = nullptr;
    QPushButton *close_ = nullptr;
    QScrollArea *scroll_ = nullptr;
};

// A game count with "," between groups of three digits.
QString grouped_count(long long count);

}  // namespace velkor
