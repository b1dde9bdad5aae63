#include "velkor/ui/selector/title_combo.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QLineEdit>
#include <QMouseEvent>

namespace velkor {

CompactComboBox::CompactComboBox(std::optional<int> popup_width, QWidget *parent)
    : QComboBox(parent), popup_width_(popup_width) {}

void CompactComboBox::showPopup() {
    if (popup_width_ && *popup_width_ != 0) view()->setMinimumWidth(*popup_width_);
    QComboBox::showPopup();
}

TitleComboBox::TitleComboBox(std::optional<int> popup_width, QWidget *parent) : CompactComboBox(popup_width, parent) {
    clock_.start();
}

void TitleComboBox::set_title(const QString &title, const QString &details) {
    title_ = title;
    details_ = details;
    _show_title();
}

void TitleComboBox::_show_title() {
    QLineEdit *field = lineEdit();
    if (!field) return;
    // The field's text area: its width less the frame and the text margins Qt keeps.
    const QMargins margins = field->textMargins();
    const int room = field->width() - margins.left() - margins.right() - 6;
    const QString shown = field->fontMetrics().elidedText(title_, Qt::ElideRight, std::max(room, 0));
    const bool cut = shown != title_ && field->width() > 0;
    field->setText(cut ? shown : title_);
    // The field lets the pointer through to the box, so the box carries the tool tip.
    QStringList tip;
    if (cut) tip << title_;
    if (!details_.isEmpty()) tip << details_;
    setToolTip(tip.join(u'\n'));
}

void TitleComboBox::resizeEvent(QResizeEvent *event) {
    CompactComboBox::resizeEvent(event);
    if (!title_.isEmpty()) _show_title();
}

void TitleComboBox::showPopup() {
    // The popup container is the list view's window; watching it is how the opening release is
    // recognised (installing again only moves the filter to the front).
    view()->window()->installEventFilter(this);
    CompactComboBox::showPopup();
}

void TitleComboBox::hidePopup() {
    opening_release_pending_ = false;
    CompactComboBox::hidePopup();
    last_closed_ms_ = clock_.elapsed();
}

bool TitleComboBox::_over_list(const QPointF &global_position) const {
    const QWidget *list = view();
    return list->isVisible() && list->rect().contains(list->mapFromGlobal(global_position.toPoint()));
}

bool TitleComboBox::eventFilter(QObject *watched, QEvent *event) {
    if (watched == view()->window()) {
        if (event->type() == QEvent::MouseButtonPress) {
            opening_release_pending_ = false;  // a new gesture on the open list
        } else if (event->type() == QEvent::MouseButtonRelease && opening_release_pending_) {
            opening_release_pending_ = false;
            const auto *mouse = static_cast<QMouseEvent *>(event);
            if (!_over_list(mouse->globalPosition())) return true;  // the click that opened the list
        }
    }
    return CompactComboBox::eventFilter(watched, event);
}

bool TitleComboBox::_closed_recently() const {
    return last_closed_ms_ && clock_.elapsed() - *last_closed_ms_ < REOPEN_GUARD_MS;
}

void TitleComboBox::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        CompactComboBox::mousePressEvent(event);
        return;
    }
    if (!_closed_recently()) {
        showPopup();
        opening_release_pending_ = view()->isVisible();
    }
    event->accept();
}

}  // namespace velkor
