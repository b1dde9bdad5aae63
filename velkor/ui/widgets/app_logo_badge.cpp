/*
 * Builds and paints the logo badge. The constructor reads the icon once into image_. Each paint
 * fills a dark rounded square, draws the icon scaled to cover it inside the same rounded clip,
 * then strokes a faint gold outline on top.
 */
#include "velkor/ui/widgets/app_logo_badge.h"

#include <QImageReader>
#include <QPainter>

#include "velkor/core/base/config.h"
#include "velkor/ui/widgets/remote_image.h"

namespace velkor {

namespace {

constexpr double RADIUS = 14;

}  // namespace

// Delegates with the path from config(), so the file is read in the other constructor.
AppLogoBadge::AppLogoBadge(int size, QWidget *parent) : AppLogoBadge(size, config().app_icon_path, parent) {}

AppLogoBadge::AppLogoBadge(int size, const QString &icon_path, QWidget *parent) : QLabel(parent) {
    setObjectName(QStringLiteral("targetLogo"));
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    // QImageReader keeps Qt's allocation limit; a missing or damaged file leaves a null image.
    QImageReader reader(icon_path);
    image_ = reader.read();
}

void AppLogoBadge::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const QRectF area(rect());
    // A half-pixel inset keeps the 1-pixel border stroke inside the widget instead of half outside
    // its edge.
    const QRectF frame = area.adjusted(0.5, 0.5, -0.5, -0.5);
    cover_prepare(painter, frame, RADIUS);
    painter.fillPath(rounded_path(frame, RADIUS), QColor(QStringLiteral("#0d1320")));
    // With a null image this draws nothing, leaving only the filled square.
    draw_cover(painter, image_, area, devicePixelRatioF());
    // Clipping is switched off first; otherwise the rounded clip from cover_prepare would cut away
    // the outer half of the stroke.
    painter.setClipping(false);
    painter.setPen(QPen(QColor(232, 195, 116, 50), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(rounded_path(frame, RADIUS));
}

}  // namespace velkor
