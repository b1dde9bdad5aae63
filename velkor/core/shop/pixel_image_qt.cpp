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

}  // namespace velkor
