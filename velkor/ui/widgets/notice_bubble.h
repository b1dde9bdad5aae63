#pragma once

#include <QLabel>
#include <QTimer>

#include "velkor/ui/widgets/status_kind.h"

namespace velkor {

// A short notice laid over the top of another widget: the whole text of a message, plain and
// wrapped, for a few seconds. Presses pass through to what lies below, so it never blocks a click.
class NoticeBubble : public QLabel {
    Q_OBJECT
public:
    static constexpr int MARGIN = 6;
    static constexpr int BASE_MS = 3000;
    static constexpr int PER_CHARACTER_MS = 120;
    static constexpr int MAX_MS = 8000;

    explicit NoticeBubble(QWidget *over);

    // Shows `text` (an empty one hides the notice) with the kind's colour for shown_ms(text).
    void show_notice(const QString &text, StatusKind kind);
    static int shown_ms(const QString &text);
    const QTimer &hide_timer() const { return hide_timer_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _place();

    QTimer hide_timer_;
};

}  // namespace velkor
