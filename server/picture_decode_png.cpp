#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

#include <png.h>

#include "server/picture_decoders.h"

namespace velkor::server {

namespace {

// Everything the decoder changes after setjmp lives here, on the heap, so its values are defined
// again after a longjmp back.
struct PngRead {
    std::string_view bytes;
    std::size_t at = 0;
    std::vector<png_byte> row;
    PictureVerdict verdict = PictureVerdict::Unreadable;
};

void read_from_memory(png_structp png, png_bytep out, png_size_t count) {
    auto *read = static_cast<PngRead *>(png_get_io_ptr(png));
    if (count > read->bytes.size() - read->at) png_error(png, "the picture ends early");
    std::memcpy(out, read->bytes.data() + read->at, count);
    read->at += count;
}

// libpng's default handlers print to stderr; an upload's faults are the uploader's, not the log's.
[[noreturn]] void stop_on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void ignore_warning(png_structp, png_const_charp) {}

// Bytes per pixel the program's image reader holds a PNG in: 16-bit colour as 64-bit pixels,
// anything else in at most 32 bits.
int held_bytes_per_pixel(int bit_depth, int colour_type) {
    return bit_depth == 16 && colour_type != PNG_COLOR_TYPE_GRAY ? 8 : 4;
}

// Reads the header, checks the claimed size, then every row of every pass and the chunks after
// the picture data. Holds one row at a time.
PictureVerdict decode(png_structp png, png_infop info, PngRead *read) {
    if (setjmp(png_jmpbuf(png))) return read->verdict;
    png_set_read_fn(png, read, read_from_memory);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (exceeds_pixel_limit(width, height)) {
        read->verdict = PictureVerdict::TooLarge;
        return read->verdict;
    }
    const int depth = png_get_bit_depth(png, info);
    const int colour = png_get_color_type(png, info);
    if (width == 0 || height == 0 || exceeds_allocation_limit(width, height, held_bytes_per_pixel(depth, colour)))
        return read->verdict;
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    read->row.resize(png_get_rowbytes(png, info));
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, read->row.data(), nullptr);
    png_read_end(png, nullptr);
    read->verdict = PictureVerdict::Decodes;
    return read->verdict;
}

}  // namespace

PictureVerdict decode_png(std::string_view bytes) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, stop_on_error, ignore_warning);
    if (!png) return PictureVerdict::Unreadable;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return PictureVerdict::Unreadable;
    }
    auto read = std::make_unique<PngRead>();
    read->bytes = bytes;
    const PictureVerdict verdict = decode(png, info, read.get());
    png_destroy_read_struct(&png, &info, nullptr);
    return verdict;
}

}  // namespace velkor::server
