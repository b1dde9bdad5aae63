#include <algorithm>
#include <cstdint>

#include <webp/decode.h>
#include <webp/demux.h>

#include "server/picture_decoders.h"

namespace velkor::server {

namespace {

// Pictures are decoded scaled into this square at most: the check needs every pixel decoded,
// not a full-size copy of them.
constexpr int CHECK_SIDE = 2048;

// Decodes one frame's bitstream (a still picture is one frame), scaled down when it is larger.
PictureVerdict decode_frame(const WebPData &frame) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return PictureVerdict::Unreadable;
    if (WebPGetFeatures(frame.bytes, frame.size, &config.input) != VP8_STATUS_OK) return PictureVerdict::Unreadable;
    const int width = config.input.width, height = config.input.height;
    if (exceeds_pixel_limit(width, height)) return PictureVerdict::TooLarge;
    if (width <= 0 || height <= 0) return PictureVerdict::Unreadable;
    if (width > CHECK_SIDE || height > CHECK_SIDE) {
        const double scale = double(CHECK_SIDE) / double(std::max(width, height));
        config.options.use_scaling = 1;
        config.options.scaled_width = std::max(1, int(width * scale));
        config.options.scaled_height = std::max(1, int(height * scale));
    }
    config.output.colorspace = MODE_RGBA;
    const bool decoded = WebPDecode(frame.bytes, frame.size, &config) == VP8_STATUS_OK;
    WebPFreeDecBuffer(&config.output);
    return decoded ? PictureVerdict::Decodes : PictureVerdict::Unreadable;
}

// The canvas's size is the picture's (an animation's frames sit on it); its first frame is decoded.
PictureVerdict decode(const WebPDemuxer *demux) {
    const std::uint32_t width = WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH);
    const std::uint32_t height = WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT);
    if (exceeds_pixel_limit(width, height)) return PictureVerdict::TooLarge;
    if (width == 0 || height == 0) return PictureVerdict::Unreadable;
    WebPIterator frame;
    if (!WebPDemuxGetFrame(demux, 1, &frame)) return PictureVerdict::Unreadable;
    const PictureVerdict verdict = decode_frame(frame.fragment);
    WebPDemuxReleaseIterator(&frame);
    return verdict;
}

}  // namespace

PictureVerdict decode_webp(std::string_view bytes) {
    const WebPData data{reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()};
    WebPDemuxer *demux = WebPDemux(&data);  // nullptr for anything but a whole WebP file
    if (!demux) return PictureVerdict::Unreadable;
    const PictureVerdict verdict = decode(demux);
    WebPDemuxDelete(demux);
    return verdict;
}

}  // namespace velkor::server
