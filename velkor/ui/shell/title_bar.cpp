#include "velkor/ui/shell/title_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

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
    center_index_ = layout_->count();
    layout_->addStretch(1);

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
}

QPushButton *TitleBar::_add_button(const QString &text, const QString &tooltip, const char *object_name) {
    auto *button = new QPushButton(text, this);
    button->setObjectName(object_name);
    button->setToolTip(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    layout_->addWidget(button);
    return button;
}

void TitleBar::set_center_widget(QWidget *widget) {
    if (center_) {
        layout_->removeWidget(center_);
        center_->deleteLater();
    }
    center_ = widget;
    if (!widget) return;
    layout_->insertWidget(center_index_, widget, 1);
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
    user->setVisible(!compact && !user->text().isEmpty());
    minimize->setText(compact ? QStringLiteral("▾") : QStringLiteral("—"));
    minimize->setToolTip(compact ? QStringLiteral("展开窗口") : QStringLiteral("折叠到标题栏"));
}

void TitleBar::set_user(const QString &username) {
    user->setText(username);
    user->setVisible(!username.isEmpty() && !compact_);
}

void TitleBar::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        drag_offset_ = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
        event->accept();
        return;
    }
    QFrame::mousePressEvent(event);
}

void TitleBar::mouseMoveEvent(QMouseEvent *event) {
    if ((event->buttons() & Qt::LeftButton) && drag_offset_) {
        window()->move(event->globalPosition().toPoint() - *drag_offset_);
        event->accept();
        return;
    }
    QFrame::mouseMoveEvent(event);
}

void TitleBar::mouseReleaseEvent(QMouseEvent *event) {
    drag_offset_.reset();
    QFrame::mouseReleaseEvent(event);
}

}  // namespace velkor
