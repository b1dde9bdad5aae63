#pragma once

#include <QImage>

#include "velkor/platform/pixel_image.h"

namespace velkor {

// A QImage as three bytes per pixel in blue, green, red order (the order of screen captures).
PixelImage bgr_image_from_qimage(const QImage &image);
// The same in red, green, blue order (the order TextRecognizer reads).
PixelImage rgb_image_from_qimage(const QImage &image);

}  // namespace velkor
