#include "velkor/ui/widgets/name_input_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace velkor {

namespace {

const char *NAME_DIALOG_STYLE = R"(
QDialog { background: #111521; }
QLabel { color: #cfd6e6; font-size: 12px; }
#nameDialogTitle { color: #e8c374; font-size: 14px; font-weight: 800; }
QLineEdit {
    background: #1b2030; color: #e9ecf5; border: 1px solid rgba(232,195,116,60);
    border-radius: 7px; padding: 6px 9px; font-size: 13px;
}
QPushButton {
    background: #1b2030; color: #cfd6e6; border: 1px solid rgba(255,255,255,28);
    border-radius: 7px; padding: 6px 16px; font-size: 12px;
}
QPushButton:hover { color: #e8c374; border-color: #a68951; }
QPushButton:default { color: #e8c374; border-color: rgba(232,195,116,110); background: rgba(232,195,116,16); }
)";

}  // namespace

NameInputDialog::NameInputDialog(QWidget *parent, const QString &title, const QString &label,
                                 const QString &default_text)
    : QDialog(parent) {
    setWindowTitle(title);
    setModal(true);
    setFixedWidth(DIALOG_WIDTH);
    setStyleSheet(QString::fromUtf8(NAME_DIALOG_STYLE));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 16);
    layout->setSpacing(10);

    auto *heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("nameDialogTitle"));
    heading->setTextFormat(Qt::PlainText);
    layout->addWidget(heading);

    auto *prompt = new QLabel(label, this);
    prompt->setTextFormat(Qt::PlainText);
    layout->addWidget(prompt);

    edit_ = new QLineEdit(default_text, this);
    edit_->selectAll();
    layout->addWidget(edit_);

    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    save_ = new QPushButton(QStringLiteral("保存"), this);
    save_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    buttons->addWidget(save_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);

    connect(save_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(edit_, &QLineEdit::returnPressed, this, &QDialog::accept);
    edit_->setFocus();
}

QString NameInputDialog::text() const { return edit_->text(); }

}  // namespace velkor
