// Finding the shop on whole game screens at the common 16:9 and 16:10 sizes.

#include <iostream>

#include <QPainter>

#include <gtest/gtest.h>

#include "shop_picture.h"
#include "velkor/core/shop/pixel_image_qt.h"
#include "velkor/core/shop/shop_finder.h"

using namespace velkor;

namespace {

// The third slot gets an empty name, yet both tests still expect five name areas and five coins.
const QStringList NAMES = {QStringLiteral("金克丝"), QStringLiteral("烬"), QString(), QStringLiteral("阿卡丽"),
                           QStringLiteral("俄洛伊")};

}  // namespace

TEST(ShopFinder, FindsTheNameAreasAndBuyPointsAtEverySize) {
    const QSize sizes[] = {QSize(1280, 720),  QSize(1600, 900),  QSize(1920, 1080),
                           QSize(2560, 1440), QSize(3840, 2160), QSize(1920, 1200)};
    unsigned seed = 3;
    // Each size gets its own seed, counting up from 3, so the pictures differ in more than scale.
    // Every edge of every name area must be within 3 px of where it was drawn.
    for (const QSize size : sizes) {
        const ShopPicture picture = render_game_screen(size, NAMES, {1, 4, 2, 3, 5}, seed++);
        const std::optional<FoundShop> shop = find_shop(bgr_image_from_qimage(picture.image));
        ASSERT_TRUE(shop) << size.width() << "×" << size.height();
        ASSERT_EQ(shop->name_rects.size(), 5u);
        EXPECT_EQ(shop->coins_seen, 5);
        // s scales positions given for 1080 rows: at 1280 × 720 it is 2/3, so the card art starts
        // at y = int(934 × 2/3) = 622 and measures 126 × 66; int truncates, never rounds up.
        const double s = size.height() / 1080.0;
        int largest = 0;
        for (std::size_t i = 0; i < 5; ++i) {
            const QRect want = picture.name_rects[i], got = shop->name_rects[i];
            largest = std::max({largest, std::abs(got.x() - want.x()), std::abs(got.y() - want.y()),
                                std::abs(got.width() - want.width()), std::abs(got.height() - want.height())});
            const std::string where =
                std::to_string(size.width()) + "×" + std::to_string(size.height()) + " slot " + std::to_string(i);
            EXPECT_LE(std::abs(got.x() - want.x()), 3) << where;
            EXPECT_LE(std::abs(got.y() - want.y()), 3) << where;
            EXPECT_LE(std::abs(got.width() - want.width()), 3) << where;
            EXPECT_LE(std::abs(got.height() - want.height()), 3) << where;
            // The buy point lies on the card's art, above its name strip.
            const QRect card_art(want.x() - int(6 * s), int(934 * s), int(190 * s), int(100 * s));
            EXPECT_TRUE(card_art.contains(shop->buy_points[i])) << where;
        }
        // The largest deviation is printed so that the margin left under the 3 px limit can be
        // followed for each size.
        std::cout << size.width() << "×" << size.height() << ": largest deviation " << largest << " px\n";
    }
}

TEST(ShopFinder, FindsTheShopOfAGameWindowAndNoneWithoutAShop) {
    // The game in a 1600 × 900 window at (120, 60) on a 1920 × 1080 desktop: the window's
    // rectangle gives the first guess.
    const ShopPicture game = render_game_screen(QSize(1600, 900), NAMES, {1, 4, 2, 3, 5}, 9);
    QImage desktop(1920, 1080, QImage::Format_RGB32);
    desktop.fill(QColor(40, 70, 110));
    QPainter(&desktop).drawImage(120, 60, game.image);
    // The window's rectangle is passed as the guess, and the names must land within 4 px
    // (Manhattan) of the drawn areas moved by the window's corner (120, 60).
    const std::optional<FoundShop> shop = find_shop(bgr_image_from_qimage(desktop), QRect(120, 60, 1600, 900));
    ASSERT_TRUE(shop);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_LE((shop->name_rects[i].topLeft() - game.name_rects[i].topLeft() - QPoint(120, 60)).manhattanLength(), 4)
            << i;
    }

    // A shop 9 px right of and 7 px below where the proportions put it: the picture moves the guess.
    QImage moved(1920, 1080, QImage::Format_RGB32);
    moved.fill(QColor(20, 24, 30));
    const ShopPicture full = render_game_screen(QSize(1920, 1080), NAMES, {1, 4, 2, 3, 5}, 11);
    QPainter(&moved).drawImage(9, 7, full.image);
    // No guess is given here, so the search starts from the screen's proportions. The found areas
    // must follow the (9, 7) shift to within 3 px.
    const std::optional<FoundShop> refined = find_shop(bgr_image_from_qimage(moved));
    ASSERT_TRUE(refined);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_LE((refined->name_rects[i].topLeft() - full.name_rects[i].topLeft() - QPoint(9, 7)).manhattanLength(), 3)
            << i;

    // A desktop, and the game's board without its shop: nothing is found.
    QImage plain(1920, 1080, QImage::Format_RGB32);
    plain.fill(QColor(40, 70, 110));
    {
        QPainter p(&plain);
        p.setPen(Qt::white);
        // White writing along the bottom of a plain desktop must not pass for a shop.
        p.drawText(QRect(0, 1000, 1920, 60), Qt::AlignCenter, QStringLiteral("回收站  文档  浏览器"));
    }
    EXPECT_FALSE(find_shop(bgr_image_from_qimage(plain)));
    // The top 700 of the game's 900 rows, stretched to 1920 × 1080, hold the board but no shop.
    QImage board = game.image.copy(0, 0, 1600, 700).scaled(1920, 1080);
    EXPECT_FALSE(find_shop(bgr_image_from_qimage(board)));
}
