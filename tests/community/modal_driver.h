#pragma once

#include <deque>
#include <functional>
#include <vector>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

namespace velkor::test {

// Waits (running the event loop) until `done` holds or `ms` pass; returns whether it held.
inline bool wait_until(const std::function<bool()> &done, int ms = 8000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QTest::qWait(5);
    }
    return true;
}

// Waits, when it goes out of scope, for the background tasks still running: declared after the
// client they use and before the widgets that start them, so no task outlives its client.
struct TasksDone {
    ~TasksDone() { QThreadPool::globalInstance()->waitForDone(30000); }
};

// A message box that appeared, as the user saw it.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString button;
    QString style;
};

// Answers the modal dialogs the widgets open, in the order they open: prompts get a text and are
// accepted or cancelled, message boxes are recorded and closed with their button. A modal dialog
// with no answer waiting is recorded as unexpected and rejected, so a test never hangs on it.
class ModalDriver : public QObject {
public:
    using Answer = std::function<void(QDialog *)>;

    ModalDriver() {
        timer_.setInterval(5);
        connect(&timer_, &QTimer::timeout, this, &ModalDriver::_tick);
        timer_.start();
    }

    // The next prompt (ask_text) gets `text`; accepted unless `cancel`.
    void answer_prompt(const QString &text, bool cancel = false) {
        answers_.push_back([this, text, cancel](QDialog *dialog) {
            prompt_titles.push_back(dialog->windowTitle());
            auto *input = dialog->findChild<QLineEdit *>("shareTextInput");
            if (input) input->setText(text);
            auto *button = dialog->findChild<QPushButton *>(cancel ? "shareDialogButton" : "shareDialogPrimary");
            if (button)
                button->click();
            else
                dialog->reject();
        });
    }
    // The next modal is a message box: record it and press its button.
    void answer_box() {
        answers_.push_back([this](QDialog *dialog) {
            auto *box = qobject_cast<QMessageBox *>(dialog);
            if (!box) {
                unexpected.push_back(dialog->windowTitle());
                dialog->reject();
                return;
            }
            SeenBox seen{box->windowTitle(), box->text(), box->icon(), {}, box->styleSheet()};
            const auto buttons = box->buttons();
            if (!buttons.isEmpty()) seen.button = buttons.first()->text();
            boxes.push_back(seen);
            if (!buttons.isEmpty())
                buttons.first()->click();
            else
                box->accept();
        });
    }
    // Any other answer.
    void answer(Answer answer) { answers_.push_back(std::move(answer)); }

    bool idle() const { return answers_.empty(); }

    std::vector<SeenBox> boxes;
    std::vector<QString> prompt_titles;
    std::vector<QString> unexpected;

private:
    void _tick() {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || dialog == handled_ || !dialog->isVisible()) return;
        handled_ = dialog;
        if (answers_.empty()) {
            unexpected.push_back(dialog->windowTitle());
            dialog->reject();
            return;
        }
        Answer next = std::move(answers_.front());
        answers_.pop_front();
        next(dialog);
    }

    QTimer timer_;
    std::deque<Answer> answers_;
    QPointer<QDialog> handled_;
};

}  // namespace velkor::test
