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

    // An empty text clears the line.
    void show_message(const QString &text, StatusKind kind = StatusKind::Idle);
    void clear();

    QString text() const;  // "" while hidden
    StatusKind kind() const { return kind_; }
    QLabel *dot() const { return dot_; }
    ElidedLabel *label() const { return label_; }

private:
    QLabel *dot_ = nullptr;
    ElidedLabel *label_ = nullptr;
    StatusKind kind_ = StatusKind::Idle;
};

}  // namespace velkor
