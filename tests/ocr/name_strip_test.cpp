// Name areas that hold the coin and the cost: the reading leaves them out, and a card's cost
// shown beside the coin must agree with the matched hero's. Real model, rendered game screens.

#include <QDir>

#include <gtest/gtest.h>

#include "shop_picture.h"
#include "support/temp_dir.h"
#include "velkor/core/shop/name_strip.h"
#include "velkor/core/shop/ocr_engine.h"
#include "velkor/core/shop/pixel_image_qt.h"

using namespace velkor;

namespace {

const QStringList NAMES = {QStringLiteral("金克丝"), QStringLiteral("烬"), QStringLiteral("卑尔维斯"),
                           QStringLiteral("阿卡丽"), QStringLiteral("俄洛伊")};
const std::vector<int> SHOWN_COSTS = {2, 4, 3, 1, 5};

HeroNameTable heroes() {
    return {{"TFT17_Jinx", "金克丝"},  {"TFT17_Jhin", "烬"},       {"TFT17_Belveth", "卑尔维斯"},
            {"TFT17_Akali", "阿卡丽"}, {"TFT17_Illaoi", "俄洛伊"}, {"TFT17_MissFortune", "厄运小姐"}};
}

// The five name strips of a game screen, each holding the name, the coin and the digit.
std::vector<PixelImage> loose_strips(QSize size) {
    const ShopPicture picture = render_game_screen(size, NAMES, SHOWN_COSTS);
    std::vector<PixelImage> strips;
    for (const QRect &r : picture.name_rects) strips.push_back(bgr_image_from_qimage(picture.image.copy(r)));
    return strips;
}

}  // namespace

TEST(NameStrip, TheCoinAndCostAreCutOffOnlyWhereTheyAre) {
    for (QSize size : {QSize(1280, 720), QSize(1920, 1080), QSize(3840, 2160)}) {
        const ShopPicture picture = render_game_screen(size, NAMES, SHOWN_COSTS);
        const double s = size.height() / 1080.0;
        for (std::size_t i = 0; i < 5; ++i) {
            const QRect strip = picture.name_rects[i];
            const NameStripParts parts = split_name_strip(bgr_image_from_qimage(picture.image.copy(strip)));
            ASSERT_TRUE(parts.cost) << size.width() << " slot " << i;
            // The coin is drawn 22 px (at 1080p) left of the strip's end with a radius of 7.
            const double coin_left = strip.width() - 1 - 29 * s;
            EXPECT_LE(parts.name.width, coin_left) << size.width() << " slot " << i;
            EXPECT_GE(parts.name.width, coin_left - 8 * s) << size.width() << " slot " << i;
            // The strip less its coin shows none.
            const QRect tight(strip.x(), strip.y(), int(strip.width() - 32 * s), strip.height());
            EXPECT_FALSE(split_name_strip(bgr_image_from_qimage(picture.image.copy(tight))).cost);
        }
    }
}

// Hero costs from the data against the digit each card shows: agreeing (2 for 金克丝), disagreeing,
// and not visible (the area marked without the coin and cost). Tight and loose areas read alike.
TEST(NameStrip, TheCardsCostMustAgreeWhereItCanBeSeen) {
    test::TempDataDir dir;
    OCREngine engine(OCREngine::system_dependencies());
    engine.set_hero_names(heroes());
    engine.load();
    std::vector<PixelImage> loose = loose_strips(QSize(1920, 1080));
    std::vector<PixelImage> tight;
    for (const PixelImage &strip : loose) tight.push_back(split_name_strip(strip).name);

    // No costs known: every strip, loose or tight, reads its hero as today.
    for (const std::vector<PixelImage> *set : {&loose, &tight}) {
        const std::vector<SlotDetail> details = engine._recognize_images_detail(*set);
        ASSERT_EQ(details.size(), 5u);
        for (std::size_t i = 0; i < 5; ++i) {
            ASSERT_TRUE(details[i].hero_id) << i << " read as " << details[i].raw_text.toStdString();
            EXPECT_EQ(*details[i].hero_id, heroes()[i].first);
            EXPECT_EQ(details[i].shown_cost, 0);
        }
    }

    struct Case {
        const char *what;
        int data_cost;  // the cost the data gives 金克丝 (the card shows 2)
        bool loose;     // the area holds the coin and the digit
        bool matches;
    };
    const Case cases[] = {
        {"cost agrees", 2, true, true},
        {"cost disagrees", 4, true, false},
        {"cost disagrees by one", 1, true, false},
        {"cost not visible", 4, false, true},
    };
    for (const Case &c : cases) {
        HeroCostTable costs = {{"TFT17_Jinx", c.data_cost},
                               {"TFT17_Jhin", 4},
                               {"TFT17_Belveth", 3},
                               {"TFT17_Akali", 1},
                               {"TFT17_Illaoi", 5}};
        engine.set_hero_costs(costs);
        const std::vector<SlotDetail> details = engine._recognize_images_detail(c.loose ? loose : tight);
        ASSERT_EQ(details.size(), 5u);
        EXPECT_EQ(bool(details[0].hero_id), c.matches) << c.what << ": " << details[0].raw_text.toStdString();
        EXPECT_EQ(details[0].shown_cost, c.loose ? 2 : 0) << c.what;
        // The other cards agree with their costs and keep their heroes either way.
        for (std::size_t i = 1; i < 5; ++i) {
            ASSERT_TRUE(details[i].hero_id) << c.what << " slot " << i;
            EXPECT_EQ(details[i].shown_cost, c.loose ? SHOWN_COSTS[i] : 0) << c.what << " slot " << i;
        }
    }
}
