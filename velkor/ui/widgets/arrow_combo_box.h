#pragma once

#include <QColor>
#include <QComboBox>

namespace velkor {

// A combo box that draws its own down arrow in the drop-down area. A style sheet that restyles
// the drop-down leaves the platform's arrow out, and the Windows build has no SVG module for an
// arrow image, so the arrow is painted: a small chevron in the secondary text colour.
class ArrowComboBox : public QComboBox {
    Q_OBJECT
public:
    static constexpr int ARROW_WIDTH = 8;
    static inline const QColor ARROW_COLOR{0xcf, 0xd6, 0xe6};

    explicit ArrowComboBox(QWidget *parent = nullptr);

    // Where the chevron is drawn: centred in the drop-down area at the right edge.
    QRect arrow_rect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

}  // namespace velkor
