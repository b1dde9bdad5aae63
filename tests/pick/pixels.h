#pragma once

// Reading rendered widgets back in logical coordinates, whatever the device pixel ratio.

#include <cstdlib>

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QRectF>
#include <QWidget>

#include "support/qt_printers.h"

namespace velkor::test {

inline QImage rendered(QWidget &widget) { return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32); }

// The pixel under the logical point (x, y).
inline QColor pixel_at(const QImage &image, double x, double y) {
    const double ratio = image.devicePixelRatio();
    return image.pixelColor(int(x * ratio), int(y * ratio));
}

inline bool near_colour(const QColor &a, const QColor &b, int tolerance = 24) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Whether any pixel of the logical rectangle is near `colour`.
inline bool has_colour(const QImage &image, const QRectF &area, const QColor &colour, int tolerance = 24) {
    const double ratio = image.devicePixelRatio();
    const QRect pixels = QRectF(area.topLeft() * ratio, area.size() * ratio).toRect().intersected(image.rect());
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            if (near_colour(image.pixelColor(x, y), colour, tolerance)) return true;
    return false;
}

// PNG bytes of an image of `width` × `height`: the left half `left`, the right half `right`.
inline QByteArray png_bytes(int width, int height, const QColor &left, const QColor &right) {
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixelColor(x, y, x < width / 2 ? left : right);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline QByteArray png_bytes(int width, int height, const QColor &colour) {
    return png_bytes(width, height, colour, colour);
}

}  // namespace velkor::test
