#pragma once

#include <QLabel>

namespace velkor {

// A one-line label that ends a text too long for its width with "…" and shows the whole text as
// its tool tip. text() is always the whole text.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    // True while the text does not fit the label's contents width.
    bool is_elided() const;
    // The text as it is painted.
    QString shown_text() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
};

}  // namespace velkor
