#pragma once

// Finds the game's shop on a picture of the screen: the five name areas and the buy points. The
// shop scales with the game's height and stays centred horizontally, so its layout at 1920 × 1080
// placed into the game's rectangle is the first guess; the picture then refines scale and
// position by the name strips' dark band under the card art and the cards' coloured frames, and
// the gold coin every strip ends in tells a shop from a screen without one.

#include <optional>
#include <vector>

#include <QPoint>
#include <QRect>
#include <QString>

#include "velkor/core/shop/desktop_screens.h"

#include "velkor/platform/pixel_image.h"

namespace velkor {

struct FoundShop {
    std::vector<QRect> name_rects;   // the five name strips, left to right, in picture pixels
    std::vector<QPoint> buy_points;  // a point on each card's art
    int coins_seen = 0;              // strips that show the coin and cost
};

// The shop's layout at 1920 × 1080 with its top-left at the origin of `game`, scaled by `scale`
// (1 at a game 1080 pixels high) and moved by `offset`.
FoundShop shop_layout(const QRect &game, double scale, QPoint offset = {});

// The shop on `screen` (blue, green, red), the game filling `game` (the whole picture when
// null); nothing when the picture shows no shop.
std::optional<FoundShop> find_shop(const PixelImage &screen, QRect game = {});

// The shop on the screen at `logical` (desktop logical coordinates) as it shows now, grabbed with
// the capture facility; the game's window, where it can be found, gives the first guess. The
// rectangles and points are in logical coordinates relative to the screen's top-left corner.
// `screens` are the desktop's screens (see desktop_screens). Throws UserError when the screen
// cannot be grabbed. Blocks: call it away from the interface thread.
std::optional<FoundShop> find_shop_on_screen(const QString &screen_name, const QRect &logical,
                                             const std::vector<ScreenInfo> &screens);

}  // namespace velkor
