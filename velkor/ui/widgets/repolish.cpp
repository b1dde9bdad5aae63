/*
 * Unpolishes and re-polishes a widget so its style sheet re-matches changed properties, then
 * repaints it.
 */
#include "velkor/ui/widgets/repolish.h"

#include <QStyle>
#include <QWidget>

namespace velkor {

void repolish(QWidget *widget) {
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

}  // namespace velkor
