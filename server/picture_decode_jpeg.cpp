#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include "server/picture_decoders.h"

namespace velkor::server {

namespace {

// Everything the decoder changes after setjmp lives here, on the heap, so its values are defined
// again after a longjmp back.
// libjpeg's error manager with the place its errors jump back to.
struct JumpingErrors {
    jpeg_error_mgr manager;  // first, so that libjpeg's pointer to it is a pointer to the whole
    std::jmp_buf jump;
};

struct JpegRead {
    jpeg_decompress_struct info{};
    JumpingErrors errors{};
    std::vector<JSAMPLE> row;
    PictureVerdict verdict = PictureVerdict::Unreadable;
};

[[noreturn]] void stop_on_error(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JumpingErrors *>(info->err)->jump, 1);
}
// libjpeg's default prints warnings and errors to stderr; an upload's faults are not the log's.
void stay_quiet(j_common_ptr) {}

// Reads the header, checks the claimed size, then every scan line. A baseline picture is decoded
// one line at a time; a progressive one needs its whole coefficient array, which is held within
// the allocation limit or not at all. Data that ends early is completed with an end marker, as
// every JPEG reader does (the picture then ends grey), so a cut-off photo still decodes.
PictureVerdict decode(JpegRead *read, std::string_view bytes) {
    if (setjmp(read->errors.jump)) return read->verdict;
    jpeg_create_decompress(&read->info);
    read->info.mem->max_memory_to_use = long(IMAGE_ALLOCATION_LIMIT_MB) << 20;
    jpeg_mem_src(&read->info, reinterpret_cast<const unsigned char *>(bytes.data()), (unsigned long)bytes.size());
    if (jpeg_read_header(&read->info, TRUE) != JPEG_HEADER_OK) return read->verdict;
    const JDIMENSION width = read->info.image_width, height = read->info.image_height;
    if (exceeds_pixel_limit(width, height)) {
        read->verdict = PictureVerdict::TooLarge;
        return read->verdict;
    }
    if (width == 0 || height == 0) return read->verdict;
    jpeg_start_decompress(&read->info);
    read->row.resize(std::size_t(read->info.output_width) * std::size_t(read->info.output_components));
    JSAMPROW rows[1] = {read->row.data()};
    while (read->info.output_scanline < read->info.output_height) jpeg_read_scanlines(&read->info, rows, 1);
    jpeg_finish_decompress(&read->info);
    read->verdict = PictureVerdict::Decodes;
    return read->verdict;
}

}  // namespace

PictureVerdict decode_jpeg(std::string_view bytes) {
    if (bytes.empty()) return PictureVerdict::Unreadable;
    auto read = std::make_unique<JpegRead>();
    read->info.err = jpeg_std_error(&read->errors.manager);
    read->errors.manager.error_exit = stop_on_error;
    read->errors.manager.output_message = stay_quiet;
    const PictureVerdict verdict = decode(read.get(), bytes);
    jpeg_destroy_decompress(&read->info);
    return verdict;
}

}  // namespace velkor::server
