#pragma once

#include <QWidget>

#include "velkor/ui/widgets/status_kind.h"

class QLabel;

namespace velkor {

class ElidedLabel;

// One line of status: a small dot coloured by the message's kind and the message as plain text,
// ended with "…" when it is too long. Hidden while it shows nothing.
class StatusLine : public QWidget {
    Q_OBJECT
public:
    static constexpr int MAX_TEXT_WIDTH = 135;

    explicit StatusLine(QWidget *parent = nullptr);

    // Passing messages go when the line is cleared in passing; a lasting one (a notice the user
    // must read) stays until another message replaces it or the line is cleared outright.
    enum class Persistence { Passing, Lasting };

    // An empty text clears the line.
    void show_message(const QString &text, StatusKind kind = StatusKind::Idle,
                      Persistence persistence = Persistence::Passing);
    void clear();
    // Clears a passing message; a lasting one stays.
    void clear_passing();

    QString text() const;  // "" while hidden
    StatusKind kind() const { return kind_; }
    QLabel *dot() const { return dot_; }
    ElidedLabel *label() const { return label_; }

private:
    QLabel *dot_ = nullptr;
    ElidedLabel *label_ = nullptr;
    StatusKind kind_ = StatusKind::Idle;
    Persistence persistence_ = Persistence::Passing;
};

}  // namespace velkor
