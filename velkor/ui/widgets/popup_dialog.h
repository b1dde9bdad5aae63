#pragma once

#include <functional>
#include <vector>

#include <QDialog>
#include <QString>
#include <QStringList>

class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace velkor {

// A frameless dark modal popup over the main window: a header with the title and a close button
// "×" (which accepts), then a scrolling content area, `content`, where subclasses put their
// widgets. It takes over the style sheet of its parent's top-level window, whose rules address its
// parts by object name.
class PopupDialog : public QDialog {
    Q_OBJECT
public:
    PopupDialog(QWidget *parent, const QString &title, int width, int height);

    // Centres the popup on the anchor's top-level window, never past the screen's left or top edge.
    void show_near(QWidget *anchor);

    // A line of small grey text at the top of the content (above the tabs), such as the comp's
    // numbers; a text too long ends with "…" and shows whole as its tool tip. Replaces an earlier
    // line; an empty text removes it.
    void set_summary(const QString &text);
    QLabel *summary_label() const { return summary_; }

    QLabel *title_label() const { return title_; }
    QPushButton *close_button() const { return close_; }

protected:
    enum class Body { scrolling, none };
    // With Body::none the frame holds only the header; the subclass fills `frame_layout` below it.
    PopupDialog(QWidget *parent, const QString &title, int width, int height, Body body);

    // A row of checkable, mutually exclusive tab buttons ("variantLevelTab") ending in a stretch,
    // added to `content`; a click on tab i calls show(i).
    std::vector<QPushButton *> _add_tab_row(const QStringList &names, const std::function<void(int)> &show);

    QFrame *frame = nullptr;
    QVBoxLayout *frame_layout = nullptr;  // header, then the body
    QHBoxLayout *header = nullptr;        // title, stretch, close button
    QVBoxLayout *content = nullptr;       // the scrolling body; absent with Body::none

private:
    QLabel *title_ = nullptr;
    QPushButton *close_ = nullptr;
    QLabel *summary_ = nullptr;
};

// A game count with "," between groups of three digits.
QString grouped_count(long long count);

}  // namespace velkor
