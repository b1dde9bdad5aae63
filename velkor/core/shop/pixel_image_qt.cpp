/*
 * Converts a QImage into a PixelImage of three bytes per pixel in blue, green, red order, and
 * derives the red, green, blue form from that result by swapping each pixel's first and third
 * byte.
 */
#include "velkor/core/shop/pixel_image_qt.h"

#include <cstring>
#include <utility>

namespace velkor {

PixelImage bgr_image_from_qimage(const QImage &source) {
    if (source.isNull()) return {};
    const QImage image = source.convertToFormat(QImage::Format_RGB888);
    PixelImage out(image.width(), image.height(), 3);
    for (int y = 0; y < image.height(); ++y) {
        const uchar *in = image.constScanLine(y);
        std::uint8_t *row = out.row(y);
        for (int x = 0; x < image.width(); ++x) {
            // Format_RGB888 stores red, green, blue, so source byte 2 becomes output byte 0 and
            // byte 0 becomes byte 2.
            row[3 * x] = in[3 * x + 2];
            row[3 * x + 1] = in[3 * x + 1];
            row[3 * x + 2] = in[3 * x];
        }
    }
    return out;
}

PixelImage rgb_image_from_qimage(const QImage &image) {
    PixelImage p = bgr_image_from_qimage(image);
    for (std::size_t i = 0; i + 2 < p.pixels.size(); i += 3) std::swap(p.pixels[i], p.pixels[i + 2]);
    return p;
}

}  // namespace velkor
