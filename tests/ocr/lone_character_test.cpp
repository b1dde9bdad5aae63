// A lone large character, as a 4K game screen shows a one-character name in an area marked
// without the coin and cost: the model misreads some of them in the middle of their line and reads
// them right at its start. Real model, rendered game screens.

#include <QDir>
#include <QFontDatabase>

#include <gtest/gtest.h>

#include "model_fixture.h"
#include "ocr_samples.h"
#include "shop_picture.h"
#include "velkor/core/base/config.h"
#include "velkor/core/shop/pixel_image_qt.h"
#include "velkor/core/shop/qt_text_recognizer.h"

using namespace velkor;
using velkor::test::model_options;
using velkor::test::rgb_from_qimage;

namespace {}  // namespace

// 烬 on the second card of a 3840 × 2160 game screen, its name area marked without the coin and
// cost (228 of the strip's 292 columns): read in the middle of its line the model takes it for a
// look-alike (炭 in Droid Sans Fallback with the area two rows low, 蕊 in Noto Sans CJK), which
// names no hero; read again at the start of its line it is 烬.
TEST(LoneCharacter, ALargeLoneNameReadsAtTheStartOfItsLine) {
    const struct {
        const char *font;
        int rows_lower;  // the area's top below the strip's
        const char *read_in_the_middle;
    } cases[] = {
        {"Droid Sans Fallback", 2, "炭"},
        {"Noto Sans CJK SC", 0, "蕊"},
    };
    std::vector<QString> words;
    for (const ReferenceHero &h : read_reference_heroes(QStringLiteral(VELKOR_REFERENCE_DIR "/set17_heroes.tsv")))
        words.push_back(h.name);
    QtTextRecognizer reader(model_options());
    TextRecognizerOptions middle_only = model_options();
    middle_only.lone_character_second_look = false;
    QtTextRecognizer middle_reader(middle_only);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.font);
        ASSERT_TRUE(QFontDatabase::families().contains(QString::fromUtf8(c.font)))
            << c.font << " is not installed (scripts/setup installs it)";
        GameNamesFont font;
        font.family = QString::fromUtf8(c.font);
        const ShopPicture screen = render_game_screen(
            QSize(3840, 2160), {"金克丝", "烬", "卑尔维斯", "阿卡丽", "俄洛伊"}, {2, 4, 3, 1, 5}, 1, font);
        const QRect strip = screen.name_rects[1];
        ASSERT_EQ(strip, QRect(1370, 2080, 292, 50));
        const QRect tight(strip.x(), strip.y() + c.rows_lower, 228, strip.height());
        const std::vector<PixelImage> area = {rgb_from_qimage(screen.image.copy(tight))};
        EXPECT_EQ(middle_reader.recognize(area, words).front().text.toStdString(), c.read_in_the_middle);
        EXPECT_EQ(reader.recognize(area, words).front().text.toStdString(), "烬");
    }
}
