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

    QWidget *center_widget() const { return center_; }

    QLabel *user = nullptr;
    QPushButton *pin = nullptr;
    QPushButton *share = nullptr;
    QPushButton *settings = nullptr;
    QPushButton *minimize = nullptr;
    QPushButton *close = nullptr;

signals:
    void minimize_requested();
    void pin_requested();
    void settings_requested();
    void share_requested();
    void close_requested();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPushButton *_add_button(const QString &text, const QString &tooltip, const char *object_name);

    QHBoxLayout *layout_ = nullptr;
    int center_index_ = 0;  // layout position reserved for the centre widget
    QWidget *center_ = nullptr;
    bool compact_ = false;
    std::optional<QPoint> drag_offset_;
};

}  // namespace velkor
