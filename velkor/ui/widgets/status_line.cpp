/*
 * Builds a status line from a fixed-size dot and an elided plain-text label, and switches the
 * whole widget between shown and hidden. show_message stores the kind and persistence, sets the
 * text and re-polishes the dot so its kind rule applies. clear hides everything and resets
 * persistence to Passing, and clear_passing relies on that field to decide whether to clear.
 */
#include "velkor/ui/widgets/status_line.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>

#include "velkor/ui/widgets/elided_label.h"

namespace velkor {

namespace {

constexpr int DOT_SIZE = 6;
constexpr int DOT_GAP = 7;

}  // namespace

StatusLine::StatusLine(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("statusLine"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(DOT_GAP);

    dot_ = new QLabel(this);
    dot_->setObjectName(QStringLiteral("statusDot"));
    dot_->setFixedSize(DOT_SIZE, DOT_SIZE);
    layout->addWidget(dot_);

    label_ = new ElidedLabel(this);
    label_->setObjectName(QStringLiteral("ocrStatus"));
    label_->setTextFormat(Qt::PlainText);  // messages may quote outside text
    label_->setMinimumWidth(0);
    // The label's width cap is what makes ElidedLabel cut long messages with "…" instead of
    // widening the line.
    label_->setMaximumWidth(MAX_TEXT_WIDTH);
    label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    layout->addWidget(label_, 1);

    // The whole line is capped at dot plus gap plus text: 6 + 7 + 135 = 148 px.
    setMaximumWidth(DOT_SIZE + DOT_GAP + MAX_TEXT_WIDTH);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // The line starts empty and hidden, so text() returns an empty string until a message arrives.
    clear();
}

void StatusLine::show_message(const QString &text, StatusKind kind, Persistence persistence) {
    if (text.isEmpty()) {
        clear();
        return;
    }
    kind_ = kind;
    persistence_ = persistence;
    label_->setText(text);
    // The dot's style sheet matches its "kind" property (#statusDot[kind="busy"]).
    dot_->setProperty("kind", QString::fromLatin1(status_kind_name(kind)));
    // Setting the property alone does not re-run selector matching; without unpolish and polish
    // the dot would keep the previous kind's colour.
    dot_->style()->unpolish(dot_);
    dot_->style()->polish(dot_);
    dot_->update();
    dot_->show();
    label_->show();
    show();
}

void StatusLine::clear() {
    // Resetting to Passing means a following clear_passing finds nothing lasting to keep.
    persistence_ = Persistence::Passing;
    label_->clear();
    dot_->hide();
    label_->hide();
    hide();
}

void StatusLine::clear_passing() {
    if (persistence_ == Persistence::Passing) clear();
}

QString StatusLine::text() const { return label_->isHidden() ? QString() : label_->text(); }

}  // namespace velkor
