#include "server/image_check.h"

#include <cstdint>

#include "server/api_error.h"
#include "server/picture_decoders.h"

namespace velkor::server {

namespace {

std::uint32_t big_endian_32(const std::string &b, size_t at) {
    return std::uint32_t(std::uint8_t(b[at])) << 24 | std::uint32_t(std::uint8_t(b[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 8 | std::uint32_t(std::uint8_t(b[at + 3]));
}

std::uint32_t little_endian_32(const std::string &b, size_t at) {
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 16 | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}

// Where a PNG ends: after its IEND chunk; 0 when the chunks do not reach one.
size_t png_end(const std::string &b) {
    size_t at = 8;
    while (at + 8 <= b.size()) {
        size_t next = at + 12 + size_t(big_endian_32(b, at));
        if (next > b.size()) return 0;
        if (b.compare(at + 4, 4, "IEND") == 0) return next;
        at = next;
    }
    return 0;
}

// Skips a GIF's data sub-blocks (each a length byte and that many bytes, ending with length 0).
size_t skip_gif_sub_blocks(const std::string &b, size_t at) {
    while (at < b.size()) {
        size_t length = std::uint8_t(b[at]);
        at += 1 + length;
        if (length == 0) return at;
    }
    return 0;
}

size_t gif_colour_table(unsigned flags) { return flags & 0x80 ? size_t(3) << ((flags & 7) + 1) : 0; }

// Where a GIF ends: after its trailer byte; 0 when its blocks do not reach one.
size_t gif_end(const std::string &b) {
    if (b.size() < 13) return 0;
    size_t at = 13 + gif_colour_table(std::uint8_t(b[10]));
    while (at != 0 && at < b.size()) {
        switch (std::uint8_t(b[at])) {
            case 0x3B: return at + 1;
            case 0x21: at = skip_gif_sub_blocks(b, at + 2); break;  // extension: introducer, label, data
            case 0x2C:                                              // image: descriptor, table, code size, data
                if (at + 10 > b.size()) return 0;
                at = skip_gif_sub_blocks(b, at + 10 + gif_colour_table(std::uint8_t(b[at + 9])) + 1);
                break;
            default: return 0;
        }
    }
    return 0;
}

// Where a WebP ends: its RIFF header's length.
size_t webp_end(const std::string &b) { return b.size() < 12 ? 0 : 8 + size_t(little_endian_32(b, 4)); }

PictureVerdict decode(std::string_view bytes, const std::string &type) {
    if (type == "png") return decode_png(bytes);
    if (type == "jpg") return decode_jpeg(bytes);
    if (type == "gif") return decode_gif(bytes);
    if (type == "webp") return decode_webp(bytes);
    return PictureVerdict::Unreadable;
}

}  // namespace

void check_image(const std::string &bytes, const std::string &type) {
    switch (decode(bytes, type)) {
        case PictureVerdict::Decodes: break;
        case PictureVerdict::TooLarge:
            throw bad_request("图片尺寸太大，最多 " + std::to_string(IMAGE_MAX_SOURCE_PIXELS / 10000) + " 万像素");
        case PictureVerdict::Unreadable: throw bad_request("图片无法读取，可能已损坏");
    }
    // A JPEG's end cannot be told without decoding its entropy-coded data; phones also append
    // data of their own after it, so it is left as it is.
    size_t end = type == "png"    ? png_end(bytes)
                 : type == "gif"  ? gif_end(bytes)
                 : type == "webp" ? webp_end(bytes)
                                  : bytes.size();
    if (end == 0) throw bad_request("图片无法读取，可能已损坏");
    if (end != bytes.size()) throw bad_request("图片文件的结尾有多余的内容");
}

}  // namespace velkor::server
