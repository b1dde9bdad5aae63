#pragma once

// The parts of a shop card's name area. The game ends every name strip with a gold coin and the
// card's cost digit; a name area marked loosely holds them too. Reading them as part of the name
// costs several model runs (the line then names no hero, and every second look is tried), so the
// engine reads the name alone and the digit on its own.

#include <optional>

#include <QString>

#include "velkor/platform/pixel_image.h"

namespace velkor {

// Columns of the coin found at the right end of a name area.
struct CostMarker {
    int coin_left = 0;   // first column of the coin
    int coin_right = 0;  // last column of the coin
    int coin_top = 0;
    int coin_bottom = 0;
};

// The coin at the right end of a name area (blue, green, red or red, green, blue: gold looks
// alike in both orders only through `rgb`), with light writing (the digit) right of it; nothing
// when the area shows no such coin.
std::optional<CostMarker> find_cost_marker(const PixelImage &image, bool rgb = false);

struct NameStripParts {
    PixelImage name;                 // the area up to the coin, or the whole area
    std::optional<PixelImage> cost;  // the columns right of the coin: the cost digit
};

// The area cut before the coin when it holds one; the area unchanged otherwise.
NameStripParts split_name_strip(const PixelImage &image, bool rgb = false);

// The cost a reading of the digit columns names (1 to 5), or nothing when it is no single cost.
std::optional<int> cost_from_text(const QString &text);

}  // namespace velkor
