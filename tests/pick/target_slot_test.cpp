// The target slot: its states, its painting read back from rendered pixels (the program runs this
// test once at device pixel ratio 1 and once at 2) and its mouse rules.
#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "pick/pixels.h"
#include "velkor/core/base/image_cache.h"
#include "velkor/ui/widgets/remote_image.h"
#include "velkor/ui/pick/target_slot.h"
#include "velkor/ui/widgets/style_sheet.h"

using namespace velkor;
using namespace velkor::test;

namespace {

// Colours the rendered pixels are compared against: the slot's background, the stars and the carry
// mark.
const QColor BACKGROUND(0x17, 0x1d, 0x2a);
const QColor STAR(0xff, 0xd2, 0x4d);
const QColor CARRY(0xe8, 0xc3, 0x74);

// Icons never cached: the slot asks for them and gets nothing at once.
QString url(const char *name) {
    // Each name gives its own URL, so an image_ready emitted for one URL reaches only the image
    // that asked for it.
    return QStringLiteral("http://127.0.0.1:1/") + QString::fromLatin1(name) + QStringLiteral(".png");
}

// Only key, name, cost, stars and icon are set; the defaults are cost 3 and 2 stars.
Hero hero(int cost = 3, int stars = 2, const QString &icon = url("no-icon")) {
    Hero h;
    h.key = QStringLiteral("TFT17_Ahri");
    h.name = QStringLiteral("阿狸");
    h.cost = cost;
    h.stars = stars;
    h.icon = icon;
    return h;
}

// A slot inside a widget carrying the window's style sheet, as in the program.
struct StyledSlot {
    QWidget host;
    TargetSlot *slot;
    explicit StyledSlot(int size) {
        // The style sheet sits on the host, so the slot gets it by inheritance as in the program.
        host.setStyleSheet(style_sheet(StyleSheet::window));
        // The slot is a child of the host and is deleted with it.
        slot = new TargetSlot(size, &host);
        host.resize(size, size);
    }
};

// Measures from the slot's height, as the painting derives them.
int band_height(int h) { return std::clamp(int(std::nearbyint(h * 0.22)), 14, 22); }

TEST(TargetSlot, RunsAtTheExpectedDevicePixelRatio) {
    // Checked only when the variable is set; the ratio is printed either way for the log.
    const QByteArray expected = qgetenv("VELKOR_EXPECT_DPR");
    StyledSlot s(72);
    const double ratio = rendered(*s.slot).devicePixelRatio();
    if (!expected.isEmpty()) {
        EXPECT_DOUBLE_EQ(ratio, expected.toDouble());
    }
    std::cout << "device pixel ratio " << ratio << "\n";
}

TEST(TargetSlot, EmptyShowsADashedFrameWithPlusAndIgnoresTheRightButton) {
    StyledSlot s(72);
    TargetSlot &slot = *s.slot;
    EXPECT_EQ(slot.objectName(), "targetSlot");
    EXPECT_EQ(slot.size(), QSize(72, 72));
    EXPECT_EQ(slot.text(), "+");
    EXPECT_EQ(slot.toolTip(), "选择英雄");
    EXPECT_EQ(slot.styleSheet(), "border: 1px dashed rgba(152,160,181,.28);border-radius: 7px; background: #171d2a;");
    // A slot built without a parent takes the given size; without a size it is 42 px.
    EXPECT_EQ(TargetSlot(60).size(), QSize(60, 60));
    EXPECT_EQ(TargetSlot().size(), QSize(42, 42));

    const QImage image = rendered(slot);
    // A point inside the slot, clear of the frame and the "+".
    EXPECT_TRUE(near_colour(pixel_at(image, 36, 20), BACKGROUND, 3));
    // The "+" in the slot's text colour.
    EXPECT_TRUE(has_colour(image, QRectF(26, 26, 20, 20), QColor(0x5c, 0x64, 0x78), 14));
    // Dashed: along the top edge the faint frame alternates with gaps.
    int frame = 0, gaps = 0;
    // Scans the top row from 12 to 59, leaving out the 7 px rounded corners. A pixel counts as
    // frame only when both red and blue exceed the background by more than 8; any other pixel
    // counts as neither.
    for (int x = 12; x < 60; ++x) {
        const QColor c = pixel_at(image, x, 0.25);
        if (near_colour(c, BACKGROUND, 2))
            ++gaps;
        else if (c.red() > BACKGROUND.red() + 8 && c.blue() > BACKGROUND.blue() + 8)
            ++frame;
    }
    // More than five of each shows the frame alternates with gaps along the edge.
    EXPECT_GT(frame, 5);
    EXPECT_GT(gaps, 5);
    // No remove mark on an empty slot.
    EXPECT_FALSE(has_colour(image, QRectF(72 - 17, 0, 17, 17), QColor(0xe9, 0xec, 0xf5), 30));

    QSignalSpy edits(&slot, &TargetSlot::item_edit_requested);
    QSignalSpy clicks(&slot, &TargetSlot::clicked);
    // On an empty slot a right click neither asks for item editing nor clicks.
    QTest::mouseClick(&slot, Qt::RightButton, {}, QPoint(36, 36));
    EXPECT_EQ(edits.count(), 0);
    EXPECT_EQ(clicks.count(), 0);
}

TEST(TargetSlot, FilledTooltipAndFrameInTheCostColour) {
    StyledSlot s(72);
    TargetSlot &slot = *s.slot;
    slot.set_hero(hero(3));
    EXPECT_EQ(slot.text(), "");
    EXPECT_EQ(slot.toolTip(), "阿狸\n左键：查看三神装排行\n右键：添加/删除装备\n右上角 ×：移除");
    EXPECT_EQ(slot.styleSheet(), "border: 2.5px solid #3d8bff;border-radius: 7px; background: #171d2a;");

    struct Case {
        int cost;
        const char *colour;
    };
    // Costs 1 to 5 have their own colours. Cost 6 is expected in cost 5's colour and cost 9 in
    // cost 1's grey.
    for (const Case &c : {Case{1, "#8d97a5"}, Case{2, "#27b563"}, Case{3, "#3d8bff"}, Case{4, "#c45ef5"},
                          Case{5, "#ffb13d"}, Case{6, "#ffb13d"}, Case{9, "#8d97a5"}}) {
        slot.set_hero(hero(c.cost));
        const QImage image = rendered(slot);
        // x = 1 and x = 71 fall inside the 2.5 px frame at mid-height, while the centre shows the
        // background.
        EXPECT_TRUE(near_colour(pixel_at(image, 1, 40), QColor(c.colour), 8)) << c.cost;
        EXPECT_TRUE(near_colour(pixel_at(image, 71, 40), QColor(c.colour), 8)) << c.cost;
        EXPECT_TRUE(near_colour(pixel_at(image, 36, 40), BACKGROUND, 3)) << c.cost;
    }
}

TEST(TargetSlot, StarsOnlyAtStarLevelThreeAndTheCarryMarkOnlyWithAHero) {
    for (int size : {72, 83, 96}) {
        StyledSlot s(size);
        TargetSlot &slot = *s.slot;
        // At 72: the band is 16, so the line is at 18, the star box is max(14, 14) = 14 high, and
        // the mark is clamp(14) = 14. At 83 the mark is 17, and at 96 it is 19.
        const double label_line = band_height(size) + 2;
        const QRectF star_box(0, label_line, size, std::max(14, int(std::nearbyint(size * 0.2))));
        const int mark = std::clamp(int(std::nearbyint(size * 0.2)), 13, 20);
        for (int stars : {1, 2, 3, 4}) {
            slot.set_hero(hero(2, stars));
            // Stars are drawn only at level 3; levels 1, 2 and 4 leave the box without star
            // colour.
            EXPECT_EQ(has_colour(rendered(slot), star_box, STAR, 30), stars == 3) << size << " " << stars;
        }
        slot.set_hero(hero(2), {}, false);
        EXPECT_FALSE(slot.carry());
        EXPECT_FALSE(near_colour(pixel_at(rendered(slot), 5, label_line + 2), CARRY, 10));
        slot.set_hero(hero(2), {}, true);
        EXPECT_TRUE(slot.carry());
        const QImage image = rendered(slot);
        EXPECT_TRUE(near_colour(pixel_at(image, 5, label_line + 2), CARRY, 10)) << size;
        // The mark starts at x = 3 on the label line and reaches to within 2 px of its size on
        // both axes, but not 2 px past it.
        EXPECT_TRUE(near_colour(pixel_at(image, 3 + mark - 2, label_line + mark - 2), CARRY, 10)) << size;
        EXPECT_FALSE(near_colour(pixel_at(image, 3 + mark + 2, label_line + mark + 2), CARRY, 30)) << size;
        // A carry request with no hero is dropped.
        slot.set_hero(std::nullopt, {}, true);
        EXPECT_FALSE(slot.carry());
    }
}

TEST(TargetSlot, ItemCellsForTheFirstThreeNonEmptyUrlsWithTheirIcons) {
    StyledSlot s(72);
    TargetSlot &slot = *s.slot;
    // Three cells share the 70 px inside the 1 px frame, each about 23.33 px. They sit at the
    // bottom, with the top near 47.67.
    const double cell = 70 / 3.0;
    const double top = 72 - 1 - cell;
    auto cell_centre = [&](int i) { return QPointF(1 + i * cell + cell / 2, top + cell / 2); };
    // The colour of a cell whose URL has no image yet.
    const QColor empty_cell(14, 18, 28);

    // Without items no cells are drawn, so the background shows where they would be.
    slot.set_hero(hero());
    QImage image = rendered(slot);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(near_colour(pixel_at(image, cell_centre(i).x(), cell_centre(i).y()), BACKGROUND, 3));

    // Empty URLs are skipped and only three are kept, so i4 is dropped.
    slot.set_hero(hero(), {"", url("i1"), "", url("i2"), url("i3"), url("i4")});
    EXPECT_EQ(slot.item_urls(), QStringList({url("i1"), url("i2"), url("i3")}));
    // Two URLs give two cells, and the third position keeps the background.
    slot.set_hero(hero(), {url("i1"), "", url("i2")});
    image = rendered(slot);
    EXPECT_TRUE(near_colour(pixel_at(image, cell_centre(0).x(), cell_centre(0).y()), empty_cell, 4));
    EXPECT_TRUE(near_colour(pixel_at(image, cell_centre(1).x(), cell_centre(1).y()), empty_cell, 4));
    EXPECT_TRUE(near_colour(pixel_at(image, cell_centre(2).x(), cell_centre(2).y()), BACKGROUND, 3));

    // An arriving icon fills its cell from the cell's corner.
    emit ImageCache::instance()->image_ready(url("i2"), png_bytes(10, 10, Qt::red));
    EXPECT_TRUE(slot.has_item_image(url("i2")));
    image = rendered(slot);
    EXPECT_TRUE(near_colour(pixel_at(image, cell_centre(1).x(), cell_centre(1).y()), Qt::red, 4));
    // 1.5 px inside the top-left corner of cell 1 is already red, so the icon is drawn from the
    // corner.
    EXPECT_TRUE(near_colour(pixel_at(image, 1 + cell + 1.5, top + 1.5), Qt::red, 40));
    EXPECT_TRUE(near_colour(pixel_at(image, cell_centre(0).x(), cell_centre(0).y()), empty_cell, 4));
}

TEST(TargetSlot, ItemCellsWithoutTheirPictureShowTheItemsNamesAndTips) {
    StyledSlot s(72);
    TargetSlot &slot = *s.slot;
    // Shown so the help events sent below are handled as tooltips.
    s.host.show();
    const double cell = 70 / 3.0;
    const double top = 72 - 1 - cell;
    const QColor NAME(0xcf, 0xd6, 0xe6);
    // Names stay with their URLs when empty URLs are skipped.
    slot.set_hero(hero(), {"", url("n1"), url("n2")}, false,
                  {QStringLiteral("跳过"), QStringLiteral("无尽之刃"), QStringLiteral("水银")});
    EXPECT_EQ(slot.item_names(), QStringList({QStringLiteral("无尽之刃"), QStringLiteral("水银")}));
    QImage image = rendered(slot);
    // Without a picture, each cell draws its item's name in NAME's colour.
    EXPECT_TRUE(has_colour(image, QRectF(1, top, cell, cell), NAME, 40));
    EXPECT_TRUE(has_colour(image, QRectF(1 + cell, top, cell, cell), NAME, 40));

    emit ImageCache::instance()->image_ready(url("n1"), png_bytes(10, 10, Qt::red));
    image = rendered(slot);
    EXPECT_FALSE(has_colour(image, QRectF(1, top, cell, cell), NAME, 40));  // the picture replaces the name

    // Sends a tooltip help event at a point in the slot and reads the text QToolTip then shows.
    auto tip_at = [&](QPoint pos) {
        QHelpEvent help(QEvent::ToolTip, pos, slot.mapToGlobal(pos));
        QApplication::sendEvent(&slot, &help);
        return QToolTip::text();
    };
    // Cell 1's centre shows the second kept name, and cell 0's centre the first.
    EXPECT_EQ(tip_at(QPointF(1 + cell * 1.5, top + cell / 2).toPoint()), QStringLiteral("水银"));
    EXPECT_EQ(tip_at(QPointF(1 + cell / 2, top + cell / 2).toPoint()), QStringLiteral("无尽之刃"));
    EXPECT_EQ(tip_at({30, 30}), slot.toolTip());  // above the items, the slot's own tip
    QToolTip::hideText();
}

TEST(TargetSlot, HeroIconCoversTheBoxCentredAndBadBytesChangeNothing) {
    StyledSlot s(72);
    TargetSlot &slot = *s.slot;
    slot.set_hero(hero(3, 2, url("wide")));
    EXPECT_FALSE(slot.has_hero_image());
    // Bytes that do not decode leave the slot without a hero image.
    emit ImageCache::instance()->image_ready(url("wide"), QByteArray("not an image"));
    EXPECT_FALSE(slot.has_hero_image());
    // Twice as wide as high, red left and blue right: the covered square shows the middle half,
    // so the colours meet at the centre line.
    emit ImageCache::instance()->image_ready(url("wide"), png_bytes(200, 100, Qt::red, Qt::blue));
    ASSERT_TRUE(slot.has_hero_image());
    const QImage image = rendered(slot);
    // 34 and 38 straddle the centre at 36; 20 and 52 lie well inside each colour.
    EXPECT_TRUE(near_colour(pixel_at(image, 20, 45), Qt::red, 4));
    EXPECT_TRUE(near_colour(pixel_at(image, 52, 45), Qt::blue, 4));
    EXPECT_TRUE(near_colour(pixel_at(image, 34, 45), Qt::red, 4));
    EXPECT_TRUE(near_colour(pixel_at(image, 38, 45), Qt::blue, 4));

    // Another hero drops the previous image.
    slot.set_hero(hero(3, 2, url("other")));
    EXPECT_FALSE(slot.has_hero_image());
}

TEST(TargetSlot, RemoveMarkIsADarkCircleWithALightCross) {
    for (int size : {72, 96}) {
        StyledSlot s(size);
        s.slot->set_hero(hero());
        // The mark's square, 17 px at the top-right corner, removes; a pixel beside it clicks.
        QSignalSpy removed(s.slot, &TargetSlot::remove_requested);
        QSignalSpy clicked(s.slot, &TargetSlot::clicked);
        // Opposite corners of the 17 px square remove; for 72 that is x from 55 to 71 and y from 0
        // to 16.
        for (const QPoint inside : {QPoint(size - 17, 0), QPoint(size - 1, 16)})
            QTest::mouseClick(s.slot, Qt::LeftButton, {}, inside);
        EXPECT_EQ(removed.count(), 2) << size;
        // One pixel left of the square and one pixel below it; both count as ordinary clicks.
        for (const QPoint beside : {QPoint(size - 18, 8), QPoint(size - 9, 17)})
            QTest::mouseClick(s.slot, Qt::LeftButton, {}, beside);
        EXPECT_EQ(clicked.count(), 2) << size;
        EXPECT_EQ(removed.count(), 2) << size;
        const QImage image = rendered(*s.slot);
        // The mark is centred 8.5 px from the top and right edges: light at its centre, dark 4.5
        // px above.
        const double cx = size - 8.5, cy = 8.5;
        EXPECT_TRUE(near_colour(pixel_at(image, cx, cy), QColor(0xe9, 0xec, 0xf5), 90)) << size;
        const QColor ring = pixel_at(image, cx, cy - 4.5);
        EXPECT_LT(ring.red() + ring.green() + ring.blue(), 60) << size;
    }
}

TEST(TargetSlot, ImagesForOtherUrlsDoNotRepaint) {
    StyledSlot s(72);
    s.host.show();
    s.slot->set_hero(hero(3, 2, url("mine")), {url("item")});
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override {
            if (event->type() == QEvent::Paint) ++paints;
            return false;
        }
    } counter;
    // Lets paints from set_hero and show finish before counting starts.
    QTest::qWait(20);
    s.slot->installEventFilter(&counter);
    // An image for an unrelated URL must cause no paint; the slot's own item URL must cause at
    // least one.
    emit ImageCache::instance()->image_ready(url("unrelated"), png_bytes(4, 4, Qt::red));
    QTest::qWait(20);
    EXPECT_EQ(counter.paints, 0);
    emit ImageCache::instance()->image_ready(url("item"), png_bytes(4, 4, Qt::red));
    QTest::qWait(20);
    EXPECT_GE(counter.paints, 1);
    s.slot->removeEventFilter(&counter);
}

struct Spies {
    // A new Spies is made in each block, so every count starts at zero.
    QSignalSpy clicked, removed, edits;
    explicit Spies(TargetSlot &slot)
        : clicked(&slot, &TargetSlot::clicked),
          removed(&slot, &TargetSlot::remove_requested),
          edits(&slot, &TargetSlot::item_edit_requested) {}
};

TEST(TargetSlot, RemoveMarkPressAndReleaseRules) {
    StyledSlot s(72);
    TargetSlot &slot = *s.slot;
    slot.set_hero(hero());
    // (64, 8) lies inside the 17 px mark square of a 72 px slot.
    const QPoint mark(72 - 8, 8);
    {
        Spies spies(slot);
        QTest::mousePress(&slot, Qt::LeftButton, {}, mark);
        // A press on the mark enters removing without the button's pressed state.
        EXPECT_TRUE(slot.removing());
        EXPECT_FALSE(slot.isDown());  // no pressed look, no click armed
        // Released 3 px away but still inside the square, so the removal is still emitted.
        QTest::mouseRelease(&slot, Qt::LeftButton, {}, mark + QPoint(3, 3));
        EXPECT_FALSE(slot.removing());
        EXPECT_EQ(spies.removed.count(), 1);
        EXPECT_EQ(spies.clicked.count(), 0);
    }
    {
        // Pressed on the mark, released elsewhere on the slot: cancelled.
        Spies spies(slot);
        QTest::mousePress(&slot, Qt::LeftButton, {}, mark);
        // Released outside the square: neither remove nor click is emitted, and removing ends.
        QTest::mouseRelease(&slot, Qt::LeftButton, {}, QPoint(30, 40));
        EXPECT_EQ(spies.removed.count(), 0);
        EXPECT_EQ(spies.clicked.count(), 0);
        EXPECT_FALSE(slot.removing());
    }
    {
        // Pressed elsewhere, released on the mark: an ordinary click.
        Spies spies(slot);
        QTest::mousePress(&slot, Qt::LeftButton, {}, QPoint(30, 40));
        // Only the press decides, so a press off the mark and a release on it is a click.
        QTest::mouseRelease(&slot, Qt::LeftButton, {}, mark);
        EXPECT_EQ(spies.removed.count(), 0);
        EXPECT_EQ(spies.clicked.count(), 1);
    }
    {
        Spies spies(slot);
        QTest::mouseClick(&slot, Qt::LeftButton, {}, QPoint(30, 40));
        EXPECT_EQ(spies.clicked.count(), 1);
        EXPECT_EQ(spies.edits.count(), 0);
        // The right button reports at once, before any release, and never clicks.
        QTest::mousePress(&slot, Qt::RightButton, {}, QPoint(30, 40));
        EXPECT_EQ(spies.edits.count(), 1);
        QTest::mouseRelease(&slot, Qt::RightButton, {}, QPoint(30, 40));
        QTest::mousePress(&slot, Qt::RightButton, {}, mark);
        EXPECT_EQ(spies.edits.count(), 2);
        QTest::mouseRelease(&slot, Qt::RightButton, {}, mark);
        EXPECT_EQ(spies.clicked.count(), 1);
        EXPECT_EQ(spies.removed.count(), 0);
    }
    {
        // On an empty slot the corner is an ordinary part of the button.
        slot.set_hero(std::nullopt);
        Spies spies(slot);
        QTest::mouseClick(&slot, Qt::LeftButton, {}, mark);
        EXPECT_EQ(spies.clicked.count(), 1);
        EXPECT_EQ(spies.removed.count(), 0);
    }
}

}  // namespace
