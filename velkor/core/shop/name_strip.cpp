#include "velkor/core/shop/name_strip.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace velkor {
namespace {

struct Rgb {
    int r, g, b;
};

Rgb pixel(const PixelImage &image, int x, int y, bool rgb) {
    const std::uint8_t *p = image.row(y) + std::size_t(x) * image.channels;
    if (image.channels < 3) return {p[0], p[0], p[0]};
    return rgb ? Rgb{p[0], p[1], p[2]} : Rgb{p[2], p[1], p[0]};
}

// The coin's gold, from its highlight (255, 236, 150) to its rim (170, 110, 25), also under a
// warm night-light tint; white writing (equal channels) and grey never pass.
bool is_gold(const Rgb &c) {
    return c.r >= 110 && c.g * 100 >= c.r * 45 && c.g * 100 <= c.r * 96 && c.b * 100 <= c.g * 70 && c.r - c.b >= 60;
}

// Light writing: the white cost digit, also tinted warm.
bool is_light(const Rgb &c) { return c.r + c.g + c.b >= 480; }

struct Blob {
    int left, right, top, bottom, count;
};

// The 4-connected blobs of gold pixels.
std::vector<Blob> gold_blobs(const PixelImage &image, bool rgb) {
    const int w = image.width, h = image.height;
    std::vector<std::uint8_t> gold(std::size_t(w) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) gold[std::size_t(y) * w + x] = is_gold(pixel(image, x, y, rgb));
    std::vector<Blob> blobs;
    std::vector<int> stack;
    for (int start = 0; start < w * h; ++start) {
        if (gold[std::size_t(start)] != 1) continue;
        Blob blob{w, -1, h, -1, 0};
        gold[std::size_t(start)] = 2;
        stack.assign(1, start);
        while (!stack.empty()) {
            const int at = stack.back();
            stack.pop_back();
            const int x = at % w, y = at / w;
            blob.left = std::min(blob.left, x), blob.right = std::max(blob.right, x);
            blob.top = std::min(blob.top, y), blob.bottom = std::max(blob.bottom, y);
            ++blob.count;
            const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (const auto &n : next) {
                if (n[0] < 0 || n[0] >= w || n[1] < 0 || n[1] >= h) continue;
                const std::size_t k = std::size_t(n[1]) * w + n[0];
                if (gold[k] == 1) gold[k] = 2, stack.push_back(int(k));
            }
        }
        blobs.push_back(blob);
    }
    return blobs;
}

// A round, filled blob of a coin's size for an area of `height` rows.
bool coin_shaped(const Blob &b, int height) {
    const int bw = b.right - b.left + 1, bh = b.bottom - b.top + 1;
    if (bh * 10 < height * 3 || bh > height) return false;
    if (bw * 10 < bh * 6 || bw * 10 > bh * 15) return false;
    return b.count * 2 >= bw * bh;  // a disc fills 0.79 of its box
}

// Rows of light writing in columns [x0, x1).
int light_rows(const PixelImage &image, int x0, int x1, bool rgb) {
    int rows = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = x0; x < x1; ++x)
            if (is_light(pixel(image, x, y, rgb))) {
                ++rows;
                break;
            }
    return rows;
}

PixelImage columns(const PixelImage &image, int x0, int x1) {
    x0 = std::clamp(x0, 0, image.width);
    x1 = std::clamp(x1, x0, image.width);
    PixelImage out(x1 - x0, image.height, image.channels);
    for (int y = 0; y < image.height; ++y)
        std::copy_n(image.row(y) + std::size_t(x0) * image.channels, std::size_t(x1 - x0) * image.channels, out.row(y));
    return out;
}

}  // namespace

std::optional<CostMarker> find_cost_marker(const PixelImage &image, bool rgb) {
    if (image.empty() || image.channels < 3 || image.height < 6) return std::nullopt;
    std::optional<CostMarker> found;
    for (const Blob &b : gold_blobs(image, rgb)) {
        if (!coin_shaped(b, image.height)) continue;
        // In the right part of the area, with room for a name before it.
        if ((b.left + b.right) < image.width || b.left < (b.bottom - b.top + 1)) continue;
        // The digit: light writing right of the coin, within a few coin widths.
        const int bh = b.bottom - b.top + 1;
        const int x0 = b.right + 1, x1 = std::min(image.width, b.right + 1 + bh * 5 / 2);
        if (x1 - x0 < 2 || light_rows(image, x0, x1, rgb) * 20 < bh * 7) continue;
        if (!found || b.left > found->coin_left) found = CostMarker{b.left, b.right, b.top, b.bottom};
    }
    return found;
}

NameStripParts split_name_strip(const PixelImage &image, bool rgb) {
    NameStripParts parts;
    const std::optional<CostMarker> coin = find_cost_marker(image, rgb);
    if (!coin) {
        parts.name = image;
        return parts;
    }
    // The coin's dark rim and its soft edge lie outside the gold: a quarter of its height more.
    const int margin = std::max(2, (coin->coin_bottom - coin->coin_top + 1) / 4);
    parts.name = columns(image, 0, std::max(2, coin->coin_left - margin));
    parts.cost = columns(image, coin->coin_right + 1 + margin / 2, image.width);
    return parts;
}

std::optional<int> cost_from_text(const QString &text) {
    const QString t = text.trimmed();
    if (t.size() != 1) return std::nullopt;
    const QChar c = t.front();
    if (c >= QLatin1Char('1') && c <= QLatin1Char('5')) return c.unicode() - '0';
    return std::nullopt;
}

}  // namespace velkor
