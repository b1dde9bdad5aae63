#pragma once

// Drives modal dialogs from a test: the code under test runs the dialog's own event loop, so the
// test acts on it from a timer that waits for it to become the active modal widget.

#include <functional>
#include <memory>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

namespace velkor::test {

// Calls `act` with the first active modal widget of type T that appears (polling every 5 ms).
template <typename T>
void when_modal(std::function<void(T *)> act) {
    // The poll holds itself only weakly: the pending timer keeps it alive, so a dialog that never
    // appears leaves no reference cycle behind when the application ends.
    auto poll = std::make_shared<std::function<void()>>();
    std::weak_ptr<std::function<void()>> weak = poll;
    *poll = [weak, act] {
        auto self = weak.lock();
        if (!self) return;
        if (auto *widget = qobject_cast<T *>(QApplication::activeModalWidget())) {
            act(widget);
            return;
        }
        QTimer::singleShot(5, [self] { (*self)(); });
    };
    QTimer::singleShot(0, [poll] { (*poll)(); });
}

// The title and text of the next message box, which it then closes.
struct MessageBoxSeen {
    bool seen = false;
    QString title, text;
};

inline std::shared_ptr<MessageBoxSeen> catch_message_box() {
    auto seen = std::make_shared<MessageBoxSeen>();
    when_modal<QMessageBox>([seen](QMessageBox *box) {
        seen->seen = true;
        seen->title = box->windowTitle();
        seen->text = box->text();
        box->done(0);
    });
    return seen;
}

}  // namespace velkor::test
