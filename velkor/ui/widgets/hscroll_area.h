#pragma once

#include <QScrollArea>

class QPropertyAnimation;

namespace velkor {

// A horizontal strip whose mouse wheel scrolls sideways with a short animation. Successive wheel
// steps add up from the pending target, so quick notches are not lost to the animation.
class HScrollArea : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int ANIMATION_MS = 180;

    explicit HScrollArea(QWidget *parent = nullptr);

    QPropertyAnimation *animation() const { return animation_; }

protected:
    void wheelEvent(QWheelEvent *event) override;

private:
    QPropertyAnimation *animation_ = nullptr;
};

}  // namespace velkor
