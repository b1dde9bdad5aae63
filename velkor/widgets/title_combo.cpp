/*
 * CompactComboBox widens its drop-down list to a minimum width when one is set and nonzero.
 * TitleComboBox records when its popup closes and ignores left clicks arriving within
 * REOPEN_GUARD_MS of that.
 */
#include "velkor/widgets/title_combo.h"

#include <QAbstractItemView>
#include <QMouseEvent>

namespace velkor {

CompactComboBox::CompactComboBox(std::optional<int> popup_width, QWidget *parent)
    : QComboBox(parent), popup_width_(popup_width) {}

void CompactComboBox::showPopup() {
    if (popup_width_ && *popup_width_ != 0) view()->setMinimumWidth(*popup_width_);
    QComboBox::showPopup();
}

TitleComboBox::TitleComboBox(std::optional<int> popup_width, QWidget *parent)
    : CompactComboBox(popup_width, parent) {
    clock_.start();
}

void TitleComboBox::hidePopup() {
    CompactComboBox::hidePopup();
    last_closed_ms_ = clock_.elapsed();
}

bool TitleComboBox::_closed_recently() const {
    return last_closed_ms_ && clock_.elapsed() - *last_closed_ms_ < REOPEN_GUARD_MS;
}

void TitleComboBox::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        CompactComboBox::mousePressEvent(event);
        return;
    }
    // The click that closes the popup would otherwise reopen it at once; the event is accepted
    // either way, so the base class never handles it.
    if (!_closed_recently()) showPopup();
    event->accept();
}

}  // namespace velkor
