/*
 * Provides the message boxes, the text prompt and the background-action plumbing that the
 * community widgets share. start_action wraps one service call in a Worker run by a WorkerSet. It
 * wires the worker's success and failure signals to the owner, and its finished signal to the
 * button. prompt_action asks for text before doing the same, and report_action adds a thanks box.
 * apply_when_unblocked and dialog_parent keep list rebuilds and dialogs from destroying widgets
 * beneath an open modal dialog. shown_text caps outside text in length.
 */
#include "velkor/ui/community/community_common.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "velkor/core/base/workers.h"

namespace velkor {

void show_message(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text) {
    // Starting with NoButton and adding one button gives a single button labelled "确定" instead of
    // the standard OK text.
    QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    QPushButton *ok = box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setStyleSheet(COMMENT_STYLE);
    box.exec();
}

void show_warning(QWidget *parent, const QString &title, const QString &text) {
    show_message(parent, QMessageBox::Warning, title, text);
}

void show_info(QWidget *parent, const QString &title, const QString &text) {
    show_message(parent, QMessageBox::Information, title, text);
}

void set_enabled_if_alive(const QPointer<QWidget> &widget, bool flag) {
    if (widget) widget->setEnabled(flag);
}

// The dialog lives on the stack, and the text is read before it is destroyed at return. Only the
// OK button accepts; Cancel, Escape or closing the window rejects.
AskResult ask_text(QWidget *parent, const QString &title, const QString &label) {
    QDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setMinimumWidth(460);
    dialog.setStyleSheet(COMMENT_STYLE);
    auto *layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(22, 22, 22, 22);
    layout->setSpacing(12);

    auto *heading = new QLabel(title, &dialog);
    heading->setObjectName("shareTitle");
    heading->setTextFormat(Qt::PlainText);
    layout->addWidget(heading);
    auto *caption = new QLabel(label, &dialog);
    caption->setObjectName("shareBody");
    caption->setTextFormat(Qt::PlainText);
    layout->addWidget(caption);
    auto *input = new QLineEdit(&dialog);
    input->setObjectName("shareTextInput");
    layout->addWidget(input);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("取消"), &dialog);
    cancel->setObjectName("shareDialogButton");
    cancel->setAutoDefault(false);
    auto *ok = new QPushButton(QStringLiteral("确定"), &dialog);
    ok->setObjectName("shareDialogPrimary");
    // OK is the default button and Cancel is not auto-default, so Enter in the field accepts.
    ok->setDefault(true);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);

    // Focus is set before exec, so typing goes into the field at once.
    input->setFocus();
    const bool accepted = dialog.exec() == QDialog::Accepted;
    return {input->text(), accepted};
}

void apply_when_unblocked(QWidget *widget, std::function<void()> apply) {
    QWidget *modal = QApplication::activeModalWidget();
    // If the modal widget is `widget`'s own window, nothing blocks it. For example, the comments
    // dialog refreshing itself applies at once.
    if (!modal || modal == widget->window()) {
        apply();
        return;
    }
    // With `widget` as the context, destroying it drops the pending retry and `apply` never runs.
    // Otherwise the check repeats every 100 ms for as long as the modal stays open.
    QTimer::singleShot(
        100, widget, [widget, apply = std::move(apply)]() mutable { apply_when_unblocked(widget, std::move(apply)); });
}

// A null widget gives a null parent, so the dialog has no parent.
QWidget *dialog_parent(QWidget *widget) { return widget ? widget->window() : nullptr; }

void start_action(QWidget *owner, WorkerSet &tasks, QAbstractButton *button, std::function<QVariant()> operation,
                  std::function<void(const QVariant &)> on_success, const QString &failure_title) {
    // The button may be destroyed before the task ends, so later uses go through a QPointer.
    QPointer<QWidget> guarded_button(button);
    set_enabled_if_alive(guarded_button, false);
    auto *worker = new Worker(std::move(operation));
    WorkerSignals *carrier = worker->worker_signals();
    // With `owner` as the context, a destroyed owner receives neither the result nor the warning.
    QObject::connect(carrier, &WorkerSignals::succeeded, owner,
                     [on_success = std::move(on_success)](const QVariant &result) {
                         if (on_success) on_success(result);
                     });
    QObject::connect(carrier, &WorkerSignals::failed, owner, [owner, failure_title](const QString &text) {
        // The warning is parented to the owner's window, which outlives the cards and lines a
        // reload may destroy while the box is open.
        show_warning(dialog_parent(owner), failure_title, text);
    });
    // Tied to the button, not the owner: a button that still exists is always enabled again.
    if (button)
        QObject::connect(carrier, &WorkerSignals::finished, button,
                         [guarded_button] { set_enabled_if_alive(guarded_button, true); });
    tasks.start(worker);
}

std::function<void(const QVariant &)> refresh_after(std::function<void()> refresh) {
    return [refresh = std::move(refresh)](const QVariant &) {
        if (refresh) refresh();
    };
}

void prompt_action(QWidget *owner, WorkerSet &tasks, QAbstractButton *button, const QString &title,
                   const QString &label, PromptText rule, std::function<QVariant(const QString &)> operation,
                   std::function<void(const QVariant &)> on_success, const QString &failure_title) {
    // A feed reload may destroy the card or line while its prompt is open.
    QPointer<QWidget> self(owner);
    // ask_text blocks in a nested event loop, and a feed reload during it can delete `owner`. That
    // is why `self` is checked afterwards.
    const AskResult answer = ask_text(dialog_parent(owner), title, label);
    if (!self || !answer.accepted) return;
    // Example: Required turns "  hi " into "hi", and "   " into an empty string that sends
    // nothing. AsTyped passes the reason unchanged, even when it is empty.
    const QString text = rule == PromptText::Required ? answer.text.trimmed() : answer.text;
    if (rule == PromptText::Required && text.isEmpty()) return;
    start_action(
        owner, tasks, button, [operation = std::move(operation), text] { return operation(text); },
        std::move(on_success), failure_title);
}

void report_action(QWidget *owner, WorkerSet &tasks, QAbstractButton *button, const QString &title,
                   std::function<QVariant(const QString &reason)> operation, const QString &failure_title) {
    QPointer<QWidget> self(owner);
    prompt_action(
        owner, tasks, button, title, QStringLiteral("原因："), PromptText::AsTyped, std::move(operation),
        [self](const QVariant &) {
            // The thanks box appears only if the owner survived until the task succeeded.
            if (self)
                show_info(dialog_parent(self), QStringLiteral("已举报"), QStringLiteral("感谢反馈，管理员会处理。"));
        },
        failure_title);
}

QString shown_text(const QString &text) {
    // The size is counted in QString units. Example: 4000 units come back unchanged, while 4001
    // become the first 4000 followed by "…".
    if (text.size() <= MAX_SHOWN_TEXT) return text;
    return text.left(MAX_SHOWN_TEXT) + QStringLiteral("…");
}

}  // namespace velkor
