/*
 * Shows notices as a child label over the given widget. show_notice sets the text and a kind
 * property, sizes the label and starts a single-shot hide timer. An event filter on the parent
 * re-fits the label on resize while it is shown.
 */
#include "velkor/ui/widgets/notice_bubble.h"

#include <algorithm>

#include <QEvent>

#include "velkor/ui/widgets/repolish.h"

namespace velkor {

NoticeBubble::NoticeBubble(QWidget *over) : QLabel(over) {
    setObjectName(QStringLiteral("noticeBubble"));
    setTextFormat(Qt::PlainText);  // messages may quote outside text
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    hide_timer_.setSingleShot(true);
    connect(&hide_timer_, &QTimer::timeout, this, &QWidget::hide);
    // Watching the parent lets a resize re-fit the bubble.
    over->installEventFilter(this);
    hide();
}

int NoticeBubble::shown_ms(const QString &text) {
    // Time grows 120 ms per character from 3 s, capped at 8 s: 20 characters give 5400 ms, and 42
    // or more give 8000.
    return std::min(MAX_MS, BASE_MS + PER_CHARACTER_MS * int(text.size()));
}

void NoticeBubble::show_notice(const QString &text, StatusKind kind) {
    if (text.isEmpty()) {
        hide_timer_.stop();
        hide();
        return;
    }
    setText(text);
    // The kind is stored as a string property for the style sheet to match, and repolish follows
    // the change.
    setProperty("kind", QString::fromLatin1(status_kind_name(kind)));
    repolish(this);
    _place();
    show();
    raise();
    // Starting restarts the timer, so a newer notice gets its full time.
    hide_timer_.start(shown_ms(text));
}

bool NoticeBubble::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parent() && event->type() == QEvent::Resize && isVisible()) _place();
    return QLabel::eventFilter(watched, event);
}

void NoticeBubble::_place() {
    const QWidget *over = parentWidget();
    const int width = std::max(0, over->width() - 2 * MARGIN);
    // Height is what the wrapped text needs at that width, but no more than the parent less its
    // margins. Both sides floor at zero for a tiny parent.
    const int height = std::min(heightForWidth(width), std::max(0, over->height() - 2 * MARGIN));
    setGeometry(MARGIN, MARGIN, width, height);
}

}  // namespace velkor
