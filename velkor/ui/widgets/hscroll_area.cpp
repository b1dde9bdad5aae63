/*
 * Turns wheel notches into animated horizontal scrolls by driving the horizontal scroll bar's
 * value through one reused animation.
 */
#include "velkor/ui/widgets/hscroll_area.h"

#include <algorithm>

#include <QPropertyAnimation>
#include <QScrollBar>
#include <QWheelEvent>

namespace velkor {

HScrollArea::HScrollArea(QWidget *parent) : QScrollArea(parent) {
    animation_ = new QPropertyAnimation(horizontalScrollBar(), "value", this);
    animation_->setDuration(ANIMATION_MS);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
}

void HScrollArea::wheelEvent(QWheelEvent *event) {
    int delta = event->angleDelta().y();
    // The vertical delta is preferred; a horizontal one (tilt wheel, touchpad) is used when it is
    // zero.
    if (delta == 0) delta = event->angleDelta().x();
    // With no movement on either axis the parent gets the event.
    if (delta == 0) {
        event->ignore();
        return;
    }
    QScrollBar *bar = horizontalScrollBar();
    const bool running = animation_->state() == QAbstractAnimation::Running;
    // While running, a new step starts from the pending end. At 500, two quick notches of -120 aim
    // at 620, then 740.
    const int base = running ? animation_->endValue().toInt() : bar->value();
    const int target = std::clamp(base - delta, bar->minimum(), bar->maximum());
    animation_->stop();
    // Starting from the bar's current value avoids a jump back.
    animation_->setStartValue(bar->value());
    animation_->setEndValue(target);
    animation_->start();
    // Taken here: an enclosing vertical scroller does not see it.
    event->accept();
}

}  // namespace velkor
