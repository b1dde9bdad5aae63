#include "velkor/core/shop/pixel_image_qt.h"

#include <cstring>

namespace velkor {

PixelImage bgr_image_from_qimage(const QImage &source) {
    if (source.isNull()) return {};
    const QImage image = source.convertToFormat(QImage::Format_RGB888);
    PixelImage out(image.width(), image.height(), 3);
    for (int y = 0; y < image.height(); ++y) {
        const uchar *in = image.constScanLine(y);
        std::uint8_t *row = out.row(y);
        for (int x = 0; x < image.width(); ++x) {
            row[3 * x] = in[3 * x + 2];
            row[3 * x + 1] = in[3 * x + 1];
            row[3 * x + 2] = in[3 * x];
        }
    }
    return out;
}

QImage qimage_from_bgr_image(const PixelImage &image) {
    if (image.empty()) return {};
    if (image.channels == 1) {
        QImage out(image.width, image.height, QImage::Format_Grayscale8);
        for (int y = 0; y < image.height; ++y) std::memcpy(out.scanLine(y), image.row(y), std::size_t(image.width));
        return out;
    }
    QImage out(image.width, image.height, QImage::Format_RGB888);
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t *in = image.row(y);
        uchar *row = out.scanLine(y);
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t *p = in + std::size_t(x) * image.channels;
            row[3 * x] = p[2];
            row[3 * x + 1] = p[1];
            row[3 * x + 2] = p[0];
        }
    }
    return out;
}

}  // namespace velkor
