#pragma once

#include <vector>

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QStringList>

#include "velkor/core/shop/region_config.h"

namespace velkor {

// A picture of the game's shop along the bottom of a screen: five hero cards, each with its name
// in a strip at the bottom of the card and its buy point on the card's art. The name rectangles
// and buy points are what a user marks when calibrating, so they give the matching RegionConfig.
struct ShopPicture {
    QImage image;
    std::vector<QRect> name_rects;
    std::vector<QPoint> buy_points;

    // The calibration of this picture shown at the top-left corner of a screen with `geometry`.
    RegionConfig region_config(const QString &screen_name, const QRect &geometry) const;
};

inline const QColor SHOP_PICTURE_BACKGROUND(16, 20, 30);

// Renders `names` (five entries; an empty one leaves its card without a name) into a picture of
// `size`; `costs` (optional, 1 to 5) colour the card borders; `name_pixels` is the names' font
// size (the names of 1366 × 768 and 1600 × 900 screens are about 11 and 13 px high). Needs a
// QGuiApplication.
ShopPicture render_shop_picture(const QStringList &names, QSize size = QSize(1920, 1080),
                                const std::vector<int> &costs = {}, int name_pixels = 22);

// A whole game screen of `size` (any 16:9 or 16:10 size) with the shop as the game lays it out:
// scaled with the height and centred, five cards with art, frames in their costs' colours and a
// dark name strip ending in the gold coin and the cost digit, over a board with a hero bench and
// interface text. `name_rects` are the whole strips (coin and cost included) and `buy_points` the
// centres of the cards' art. `seed` varies the art. `names_font` is the names' face and their
// pixel size at 1080 rows (17 by default), scaled with the height like the rest of the shop.
struct GameNamesFont {
    QString family = QStringLiteral("Noto Sans CJK SC");
    double pixels_at_1080 = 17;
};
ShopPicture render_game_screen(QSize size, const QStringList &names, const std::vector<int> &costs, unsigned seed = 1,
                               const GameNamesFont &names_font = {});

// The name rectangle and buy point of slot `index` (0 to 4) in a picture of `size`.
QRect shop_name_rect(int index, QSize size = QSize(1920, 1080));
QPoint shop_buy_point(int index, QSize size = QSize(1920, 1080));

}  // namespace velkor
