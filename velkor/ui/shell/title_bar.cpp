/*
 * Lays out the frameless main window's title row and lets a drag on it move the window. The
 * constructor adds the title, the user badge and a zero-stretch spacer whose index is kept for the
 * centre widget, then the five buttons, each forwarded as a signal. set_compact hides the
 * community button, badge and centre widget and swaps the collapse glyph, while the auto-pick dot
 * lies outside the layout and is placed by resizeEvent. Press, move and release share drag_offset_
 * and dragged_, so drag_finished fires once per real drag and not per click.
 */
#include "velkor/ui/shell/title_bar.h"

#include <algorithm>
#include <utility>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "velkor/core/base/config.h"

namespace velkor {

TitleBar::TitleBar(QWidget *parent) : QFrame(parent) {
    setObjectName("titleBar");
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(16, 9, 10, 9);
    layout_->setSpacing(8);

    auto *title = new QLabel(QString::fromLatin1(APP_NAME), this);
    title->setObjectName("appTitle");
    layout_->addWidget(title);

    user = new QLabel(this);
    user->setObjectName("userBadge");
    user->setTextFormat(Qt::PlainText);  // the user name comes from the service
    user->hide();
    layout_->addWidget(user);
    // Taken before the spacer is added, so set_center_widget inserts at the spacer's position and
    // the centre widget lands in front of it.
    center_index_ = layout_->count();
    // Without a stretch factor of its own the spacer only pushes the buttons right while no centre
    // widget is shown; a shown centre widget (stretch 1) takes all the free width.
    layout_->addStretch(0);

    // _add_button appends in call order, which fixes the left-to-right order of the buttons.
    pin = _add_button(QStringLiteral("🔒"), QStringLiteral("窗口置顶"), "titleButton");
    share = _add_button(QStringLiteral("社区交流"), QStringLiteral("打开社区交流区"), "titleCommunityButton");
    settings = _add_button(QStringLiteral("⚙"), QStringLiteral("设置"), "titleButton");
    minimize = _add_button(QStringLiteral("—"), QStringLiteral("折叠到标题栏"), "titleButton");
    close = _add_button(QStringLiteral("×"), QStringLiteral("关闭"), "titleButton");

    connect(pin, &QPushButton::clicked, this, &TitleBar::pin_requested);
    connect(share, &QPushButton::clicked, this, &TitleBar::share_requested);
    connect(settings, &QPushButton::clicked, this, &TitleBar::settings_requested);
    connect(minimize, &QPushButton::clicked, this, &TitleBar::minimize_requested);
    connect(close, &QPushButton::clicked, this, &TitleBar::close_requested);

    auto_pick_mark = new QLabel(this);  // outside the layout: it sits in the left margin
    auto_pick_mark->setObjectName("autoPickMark");
    auto_pick_mark->setFixedSize(7, 7);
    auto_pick_mark->hide();
    // Sets the dot's initial property and tooltip even though it stays hidden until compact mode.
    set_auto_pick(false);
}

// The style sheet selects on the dynamic "active" property, and Qt does not restyle when a
// property changes, so unpolish and polish make the new state show.
void TitleBar::set_auto_pick(bool on) {
    auto_pick_mark->setProperty("active", on);
    auto_pick_mark->setToolTip(on ? QStringLiteral("自动拿牌：开") : QStringLiteral("自动拿牌：关"));
    auto_pick_mark->style()->unpolish(auto_pick_mark);
    auto_pick_mark->style()->polish(auto_pick_mark);
}

void TitleBar::resizeEvent(QResizeEvent *event) {
    QFrame::resizeEvent(event);
    // Kept 3 px from the left edge and centred vertically; as it is not in the layout, each resize
    // has to place it again.
    auto_pick_mark->move(3, (height() - auto_pick_mark->height()) / 2);
}

// Trace: a 400 px wide window on an area spanning x 0..1919 keeps 120 px, so x may run from -280
// (only its right 120 px visible) to 1800 (only its left 120 px visible); a window narrower than
// 120 px keeps its whole width. The y bound is the last row where the whole bar fits, and max
// keeps the range valid when the bar is taller than the area.
QPoint TitleBar::keep_bar_on_screen(const QPoint &wanted, const QSize &window_size, int bar_height, const QRect &area) {
    const int keep = std::min(KEEP_VISIBLE, window_size.width());
    const int x = std::clamp(wanted.x(), area.left() - window_size.width() + keep, area.right() + 1 - keep);
    const int y = std::clamp(wanted.y(), area.top(), std::max(area.top(), area.bottom() + 1 - bar_height));
    return {x, y};
}

QPushButton *TitleBar::_add_button(const QString &text, const QString &tooltip, const char *object_name) {
    auto *button = new QPushButton(text, this);
    button->setObjectName(object_name);
    button->setToolTip(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    // NoFocus keeps a click on a title button from taking keyboard focus away from the window's
    // content.
    button->setFocusPolicy(Qt::NoFocus);
    layout_->addWidget(button);
    return button;
}

// The previous centre widget is removed and scheduled for deletion, so the bar disposes of each
// widget handed to it; passing null just empties the slot.
void TitleBar::set_center_widget(QWidget *widget) {
    if (center_) {
        layout_->removeWidget(center_);
        center_->deleteLater();
    }
    center_ = widget;
    if (!widget) return;
    // Stretch 1 lets the centre widget take the free width that the zero-stretch spacer would
    // otherwise leave empty.
    layout_->insertWidget(center_index_, widget, 1);
    // Follows the current mode, so a widget set while compact stays hidden until
    // set_compact(false).
    widget->setVisible(!compact_);
}

void TitleBar::set_compact(bool compact) {
    compact_ = compact;
    // At the compact width the usual margin and spacing leave the app title about 48 px, which
    // cuts "Velkor" to "Velko"; tighter ones give it room beside the four buttons.
    layout_->setContentsMargins(compact ? 12 : 16, 9, 10, 9);
    layout_->setSpacing(compact ? 4 : 8);
    share->setVisible(!compact);
    if (center_) center_->setVisible(!compact);
    // Same rule as set_user: the badge shows only with a non-empty name and outside compact mode.
    user->setVisible(!compact && !user->text().isEmpty());
    minimize->setText(compact ? QStringLiteral("▾") : QStringLiteral("—"));
    minimize->setToolTip(compact ? QStringLiteral("展开窗口") : QStringLiteral("折叠到标题栏"));
    // Shown exactly in compact mode, where it takes the place of the auto-pick switch.
    auto_pick_mark->setVisible(compact);
}

void TitleBar::set_user(const QString &username) {
    user->setText(username);
    user->setVisible(!username.isEmpty() && !compact_);
}

void TitleBar::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        // Offset from the window's frame corner to the pointer in global coordinates, so each
        // later move keeps the grabbed spot under the pointer.
        drag_offset_ = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
        event->accept();
        return;
    }
    QFrame::mousePressEvent(event);
}

void TitleBar::mouseMoveEvent(QMouseEvent *event) {
    // drag_offset_ is set only by a left press on the bar itself, so a move whose press began
    // elsewhere does not drag the window.
    if ((event->buttons() & Qt::LeftButton) && drag_offset_) {
        // The bar stays on the screen under the pointer, so the window can always be dragged back.
        const QPoint pointer = event->globalPosition().toPoint();
        QScreen *screen = QGuiApplication::screenAt(pointer);
        // screenAt returns null for a point outside every screen, for instance in a gap between
        // monitors; the window's own screen bounds the bar then.
        if (!screen) screen = window()->screen();
        QPoint target = pointer - *drag_offset_;
        if (screen)
            target =
                keep_bar_on_screen(target, window()->frameGeometry().size(), height(), screen->availableGeometry());
        window()->move(target);
        dragged_ = true;
        event->accept();
        return;
    }
    QFrame::mouseMoveEvent(event);
}

void TitleBar::mouseReleaseEvent(QMouseEvent *event) {
    drag_offset_.reset();
    // exchange clears the flag and reports whether a move happened, so a plain click on the bar
    // emits nothing.
    if (std::exchange(dragged_, false)) emit drag_finished();
    QFrame::mouseReleaseEvent(event);
}

}  // namespace velkor
