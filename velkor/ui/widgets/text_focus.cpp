#include "velkor/ui/widgets/text_focus.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace velkor {

bool text_input_has_focus() {
    // Without an active window of ours the keys go to another program, so they are commands.
    if (!QApplication::activeWindow() && !QApplication::activePopupWidget()) return false;
    QWidget *focus = QApplication::focusWidget();
    if (!focus) return false;
    // A read-only field (the title bar's selector shows its title in one) takes no typing.
    if (auto *edit = qobject_cast<QLineEdit *>(focus))
        return !edit->isReadOnly() || qobject_cast<QKeySequenceEdit *>(edit->parentWidget());
    if (qobject_cast<QAbstractSpinBox *>(focus) || qobject_cast<QKeySequenceEdit *>(focus)) return true;
    if (auto *edit = qobject_cast<QTextEdit *>(focus)) return !edit->isReadOnly();
    if (auto *edit = qobject_cast<QPlainTextEdit *>(focus)) return !edit->isReadOnly();
    // The key editor's inner line edit holds the focus itself on some styles.
    for (QWidget *parent = focus->parentWidget(); parent; parent = parent->parentWidget())
        if (qobject_cast<QKeySequenceEdit *>(parent)) return true;
    return false;
}

}  // namespace velkor
