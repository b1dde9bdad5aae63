#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gif_lib.h>

#include "server/picture_decoders.h"

namespace velkor::server {

namespace {

struct GifSource {
    std::string_view bytes;
    std::size_t at = 0;
};

int read_from_memory(GifFileType *gif, GifByteType *out, int count) {
    auto *source = static_cast<GifSource *>(gif->UserData);
    const std::size_t take = std::min<std::size_t>(std::size_t(count), source->bytes.size() - source->at);
    std::memcpy(out, source->bytes.data() + source->at, take);
    source->at += take;
    return int(take);
}

// Skips an extension block and its sub-blocks.
bool skip_extension(GifFileType *gif) {
    int code = 0;
    GifByteType *block = nullptr;
    if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
    while (block)
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
    return true;
}

// Decodes every line of the image giflib has just read the descriptor of, one line at a time. A
// frame larger than the pixel limit is refused whatever its screen: its lines are what the decoder
// works through. An end code before the last pixel leaves the rest of the frame empty, as the
// program's own reader shows it; data that stops without one, or a code out of range, is damage.
PictureVerdict decode_frame(GifFileType *gif) {
    const GifImageDesc &frame = gif->Image;
    if (exceeds_pixel_limit(frame.Width, frame.Height)) return PictureVerdict::TooLarge;
    if (frame.Width <= 0 || frame.Height <= 0) return PictureVerdict::Unreadable;
    std::vector<GifPixelType> line(std::size_t(frame.Width));
    for (int y = 0; y < frame.Height; ++y) {
        if (DGifGetLine(gif, line.data(), frame.Width) == GIF_OK) continue;
        return gif->Error == D_GIF_ERR_EOF_TOO_SOON ? PictureVerdict::Decodes : PictureVerdict::Unreadable;
    }
    return PictureVerdict::Decodes;
}

// The picture's size is its logical screen's; a screen of no size takes the first image's extent.
// That first image is decoded. The blocks after it are walked by the trailer check, not decoded:
// only the first image is ever shown.
PictureVerdict decode(GifFileType *gif) {
    if (exceeds_pixel_limit(gif->SWidth, gif->SHeight)) return PictureVerdict::TooLarge;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) != GIF_OK) return PictureVerdict::Unreadable;
        switch (record) {
            case IMAGE_DESC_RECORD_TYPE: {
                if (DGifGetImageDesc(gif) != GIF_OK) return PictureVerdict::Unreadable;
                const GifImageDesc &frame = gif->Image;
                const std::int64_t width = gif->SWidth > 0 ? gif->SWidth : std::int64_t(frame.Left) + frame.Width;
                const std::int64_t height = gif->SHeight > 0 ? gif->SHeight : std::int64_t(frame.Top) + frame.Height;
                if (exceeds_pixel_limit(width, height)) return PictureVerdict::TooLarge;
                if (width <= 0 || height <= 0) return PictureVerdict::Unreadable;
                return decode_frame(gif);
            }
            case EXTENSION_RECORD_TYPE:
                if (!skip_extension(gif)) return PictureVerdict::Unreadable;
                break;
            default: return PictureVerdict::Unreadable;  // the trailer before any image, or junk
        }
    }
}

}  // namespace

PictureVerdict decode_gif(std::string_view bytes) {
    GifSource source{bytes};
    int error = 0;
    GifFileType *gif = DGifOpen(&source, read_from_memory, &error);
    if (!gif) return PictureVerdict::Unreadable;
    const PictureVerdict verdict = decode(gif);
    DGifCloseFile(gif, &error);
    return verdict;
}

}  // namespace velkor::server
