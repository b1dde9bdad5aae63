#pragma once

#include <cstdint>
#include <string_view>

#include "velkor/core/base/image_limits.h"

namespace velkor::server {

// What decoding an uploaded picture found.
enum class PictureVerdict {
    Decodes,     // the first picture in the file decodes to its end
    TooLarge,    // it claims more pixels than the program shows (refused before decoding)
    Unreadable,  // not a picture of the format, damaged, empty, or beyond the decoders' memory
};

// Each decoder reads the header, refuses a picture whose claimed size is beyond the limits of
// image_limits.h before it holds any pixel, then decodes every pixel of the first picture, one
// row at a time where the format allows it. They hold no state and are safe on any thread.
PictureVerdict decode_png(std::string_view bytes);
PictureVerdict decode_jpeg(std::string_view bytes);
PictureVerdict decode_gif(std::string_view bytes);
PictureVerdict decode_webp(std::string_view bytes);

// Whether a picture of `width` x `height` is beyond the pixel limit.
inline bool exceeds_pixel_limit(std::int64_t width, std::int64_t height) {
    return width * height > IMAGE_MAX_SOURCE_PIXELS;
}
// Whether holding a picture of `width` x `height` at `bytes_per_pixel` takes more than a decoder
// may allocate for one picture.
inline bool exceeds_allocation_limit(std::int64_t width, std::int64_t height, int bytes_per_pixel) {
    return width * height * bytes_per_pixel > std::int64_t(IMAGE_ALLOCATION_LIMIT_MB) << 20;
}

}  // namespace velkor::server
