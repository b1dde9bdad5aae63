#pragma once

#include <cstdint>
#include <vector>

namespace velkor {

// A plain 8-bit picture: `height` rows of `width` pixels of `channels` bytes each, no row padding.
// The channel order is the producer's (captures are blue, green, red; the recogniser takes red,
// green, blue). Free of Qt so the platform code for every system can use it.
struct PixelImage {
    int width = 0;
    int height = 0;
    int channels = 3;
    std::vector<std::uint8_t> pixels;

    PixelImage() = default;
    PixelImage(int w, int h, int c) : width(w), height(h), channels(c), pixels(std::size_t(w) * h * c, 0) {}

    bool empty() const { return width <= 0 || height <= 0 || pixels.empty(); }
    std::uint8_t *row(int y) { return pixels.data() + std::size_t(y) * width * channels; }
    const std::uint8_t *row(int y) const { return pixels.data() + std::size_t(y) * width * channels; }
    bool operator==(const PixelImage &) const = default;
};

}  // namespace velkor
