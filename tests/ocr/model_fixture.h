#pragma once

// The real recognition model of the checkout, and pictures handed to it as the capture gives them.

#include <algorithm>
#include <cstddef>

#include <QDir>
#include <QImage>

#include "velkor/core/base/config.h"
#include "velkor/core/shop/pixel_image_qt.h"
#include "velkor/core/shop/qt_text_recognizer.h"

namespace velkor::test {

inline TextRecognizerOptions model_options() {
    const QDir models(QDir(config().resource_root).filePath("models"));
    TextRecognizerOptions o;
    o.model_path = filesystem_path(models.filePath("ch_PP-OCRv4_rec_mobile.onnx"));
    o.keys_path = filesystem_path(models.filePath("ppocr_keys_v1.txt"));
    return o;
}

// The picture's channels in red, green, blue order, as the recogniser takes them.
inline PixelImage rgb_from_qimage(const QImage &image) {
    PixelImage p = bgr_image_from_qimage(image);
    for (std::size_t i = 0; i + 2 < p.pixels.size(); i += 3) std::swap(p.pixels[i], p.pixels[i + 2]);
    return p;
}

}  // namespace velkor::test
