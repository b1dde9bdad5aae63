#pragma once

#include <optional>

#include <QFrame>
#include <QPoint>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace velkor {

// The main window's title bar: app title, user badge, a centre widget, then the pin, community,
// settings, collapse and close buttons. Dragging the bar itself moves the frameless window.
class TitleBar : public QFrame {
    Q_OBJECT
public:
    explicit TitleBar(QWidget *parent = nullptr);

    void set_center_widget(QWidget *widget);
    void set_compact(bool compact);
    void set_user(const QString &username);
    // The auto-pick state as a dot in the bar's left margin, shown in compact mode only (the
    // switch itself is hidden there).
    void set_auto_pick(bool on);

    QWidget *center_widget() const { return center_; }

    QLabel *user = nullptr;
    QPushButton *pin = nullptr;
    QPushButton *share = nullptr;
    QPushButton *settings = nullptr;
    QPushButton *minimize = nullptr;
    QPushButton *close = nullptr;
    QLabel *auto_pick_mark = nullptr;

    // Where a drag to `wanted` may put a window of `window_size` whose bar is `bar_height` high:
    // the whole bar height and at least KEEP_VISIBLE px of its width stay inside `area`.
    static constexpr int KEEP_VISIBLE = 120;
    static QPoint keep_bar_on_screen(const QPoint &wanted, const QSize &window_size, int bar_height, const QRect &area);

signals:
    void minimize_requested();
    void pin_requested();
    void settings_requested();
    void share_requested();
    void close_requested();
    void drag_finished();  // the window was dragged by the bar and let go

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPushButton *_add_button(const QString &text, const QString &tooltip, const char *object_name);

    QHBoxLayout *layout_ = nullptr;
    int center_index_ = 0;  // layout position reserved for the centre widget
    QWidget *center_ = nullptr;
    bool compact_ = false;
    std::optional<QPoint> drag_offset_;
    bool dragged_ = false;
};

}  // namespace velkor
