/*
 * Builds the name prompt: a heading, the prompt text, a line edit pre-filled with the default text
 * and fully selected, and a button row. The first button and Return in the edit accept, the second
 * rejects, and text() reads the edit afterwards. Every label is plain text, so a caller's title or
 * prompt is never read as markup.
 */
#include "velkor/ui/widgets/name_input_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "velkor/ui/widgets/style_sheet.h"

namespace velkor {

NameInputDialog::NameInputDialog(QWidget *parent, const QString &title, const QString &label,
                                 const QString &default_text)
    : QDialog(parent) {
    setWindowTitle(title);
    setModal(true);
    setFixedWidth(DIALOG_WIDTH);
    setStyleSheet(style_sheet(StyleSheet::name_dialog));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 16);
    layout->setSpacing(10);

    auto *heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("nameDialogTitle"));
    // Plain text keeps a title containing "<" from being taken as rich text.
    heading->setTextFormat(Qt::PlainText);
    layout->addWidget(heading);

    auto *prompt = new QLabel(label, this);
    prompt->setTextFormat(Qt::PlainText);
    layout->addWidget(prompt);

    edit_ = new QLineEdit(default_text, this);
    // With the default selected, the first keystroke replaces it.
    edit_->selectAll();
    layout->addWidget(edit_);

    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    save_ = new QPushButton(QStringLiteral("保存"), this);
    // The first button is the default, so it is the one pressed by Return outside the edit.
    save_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    buttons->addWidget(save_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);

    connect(save_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // Return in the edit accepts directly, the same as the first button.
    connect(edit_, &QLineEdit::returnPressed, this, &QDialog::accept);
    // Focus starts in the edit so typing can begin at once.
    edit_->setFocus();
}

// Read after exec() returns; the edit outlives the dialog's closing.
QString NameInputDialog::text() const { return edit_->text(); }

}  // namespace velkor
