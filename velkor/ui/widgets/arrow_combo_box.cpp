/*
 * Paints a chevron over the stock combo box. paintEvent lets QComboBox draw first, then strokes a
 * V inside arrow_rect(). arrow_rect() takes the style's arrow sub-control and centres a small box
 * in it.
 */
#include "velkor/ui/widgets/arrow_combo_box.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionComboBox>

namespace velkor {

ArrowComboBox::ArrowComboBox(QWidget *parent) : QComboBox(parent) {}

QRect ArrowComboBox::arrow_rect() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    QRect area = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this);
    // If the style gives no usable arrow area, or one narrower than the chevron, a 20-pixel strip
    // 2 pixels in from the right edge is used.
    if (!area.isValid() || area.width() < ARROW_WIDTH) area = QRect(width() - 22, 0, 20, height());
    // Height is half the width plus one: a width of 8 gives 5, so the box is 8×5.
    const int height = ARROW_WIDTH / 2 + 1;
    return QRect(area.center().x() - ARROW_WIDTH / 2, area.center().y() - height / 2, ARROW_WIDTH, height);
}

void ArrowComboBox::paintEvent(QPaintEvent *event) {
    QComboBox::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF r = arrow_rect();
    QPainterPath chevron;
    chevron.moveTo(r.left(), r.top());
    chevron.lineTo(r.center().x(), r.bottom());
    chevron.lineTo(r.right(), r.top());
    QColor colour = ARROW_COLOR;
    // A disabled box dims the chevron to alpha 110 of 255.
    if (!isEnabled()) colour.setAlpha(110);
    painter.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(chevron);
}

}  // namespace velkor
