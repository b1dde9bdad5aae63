/*
 * Checks RegionConfig through calibration by from_calibration, the JSON region file, the validity
 * count, scaling of relative values into a target rectangle, and the choice of a screen from a
 * list. Tests that touch the file first create a TempDataDir, so load and save use its
 * region_config_path. Placement tests start from five_slots_on_800x600 and compare exact pixels,
 * so any change to rounding or to the fallback order shows up as a one-pixel difference.
 */
#include <QDir>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "velkor/core/shop/region_config.h"
#include "velkor/core/base/json_io.h"

using namespace velkor;

namespace {

// Five 80 × 30 areas, 100 px apart on y = 540, each with a point 40 px in from its left edge and
// 40 px above it, on DP-1 at 800 × 600; slot 0 becomes {200/800, 540/600, 80/800, 30/600} = {0.25,
// 0.9, 0.1, 0.05}.
RegionConfig five_slots_on_800x600() {
    std::vector<QRect> rects;
    std::vector<QPoint> points;
    for (int i = 0; i < 5; ++i) {
        rects.emplace_back(200 + 100 * i, 540, 80, 30);
        points.emplace_back(240 + 100 * i, 500);
    }
    return RegionConfig::from_calibration(rects, points, "DP-1", QRect(0, 0, 800, 600));
}

}  // namespace

// Only exact halves go to the even neighbour, for either sign; other fractions go to the nearer
// integer.
TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
    struct Case {
        double in;
        int out;
    };
    for (auto c : {Case{12.5, 12}, {13.5, 14}, {-0.5, 0}, {-1.5, -2}, {0.4, 0}, {0.6, 1}, {2.0, 2}})
        EXPECT_EQ(round_half_even(c.in), c.out) << c.in;
}

// load gives nothing, and does not throw, both before any file exists and for content that isn't a
// JSON object.
TEST(RegionConfigLoad, MissingDamagedAndNonObjectFilesGiveNothing) {
    test::TempDataDir dir;
    EXPECT_FALSE(RegionConfig::load());
    for (const char *content : {"not json", "[1, 2]", "\xff\xfe"}) {
        test::write_test_file(dir.config().region_config_path, content);
        EXPECT_FALSE(RegionConfig::load()) << content;
    }
}

// click_points wins over indicator_points and unknown keys are ignored; an empty slot_points falls
// back to indicator_points, and a null screen_name or an absent ocr_rects loads as empty.
TEST(RegionConfigLoad, OldKeyNamesStandForSlotPoints) {
    test::TempDataDir dir;
    const QString path = dir.config().region_config_path;
    test::write_test_file(path, R"({"click_points": [[1, 2]], "indicator_points": [[3, 4]],
                                     "click_points_relative": [[0.5, 0.25]], "extra": 1})");
    auto c = RegionConfig::load();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->slot_points, (RegionConfig::ValueRows{{1, 2}}));
    EXPECT_EQ(c->slot_points_relative, (RegionConfig::ValueRows{{0.5, 0.25}}));

    test::write_test_file(path, R"({"slot_points": [], "indicator_points": [[3, 4]], "screen_name": null})");
    c = RegionConfig::load();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->slot_points, (RegionConfig::ValueRows{{3, 4}}));
    EXPECT_TRUE(c->screen_name.isEmpty());
    EXPECT_TRUE(c->ocr_rects.empty());
}

// save writes the keys in a fixed order with two-space indent, integers without a fraction and
// reals in shortest round-trip form, so the loaded config equals the saved one.
TEST(RegionConfigSave, KeysInOrderIntegersAndShortestRealsRoundTrip) {
    test::TempDataDir dir;
    RegionConfig c = five_slots_on_800x600();
    c.ocr_rects_relative[0] = {0.1 + 0.2, 1.0 / 3.0, 0.1, 0.05};
    c.save();
    const QByteArray text = test::read_test_file(dir.config().region_config_path);
    auto doc = parse_json(text);
    ASSERT_TRUE(doc);
    std::vector<std::string> keys;
    for (auto it = doc->begin(); it != doc->end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"ocr_rects", "slot_points", "screen_name", "screen_rect",
                                              "ocr_rects_relative", "slot_points_relative"}));
    EXPECT_TRUE(text.contains("\n  \"ocr_rects\": [\n    [\n      200,")) << text.toStdString();
    EXPECT_TRUE(text.contains("0.30000000000000004"));
    EXPECT_TRUE(text.contains("0.3333333333333333,"));
    auto back = RegionConfig::load();
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, c);
    EXPECT_FALSE(text.contains("click_points"));
}

// Only the numbers of rectangles and points matter: five and four fail, five and five pass.
TEST(RegionConfigValidity, CountsRectanglesAndPointsOnly) {
    RegionConfig c;
    c.ocr_rects.assign(5, {1, 2, 3, 4});
    c.slot_points.assign(4, {1, 2});
    EXPECT_FALSE(c.is_valid());
    c.slot_points.assign(5, {1});  // entry shapes do not take part
    EXPECT_TRUE(c.is_valid());
}

// Values are scaled by the target's size and moved by its corner: 0.25 × 640 = 160 and 0.9 × 360 =
// 324; with a target at x = 800, 800 + 0.25 × 400 = 900; slot 1's point (0.425, 0.8333) gives 170,
// 250 on 400 × 300.
TEST(RegionConfigPlacing, ScalesRelativeValuesIntoAnyTarget) {
    RegionConfig c = five_slots_on_800x600();
    EXPECT_EQ(c.ocr_rects_relative[0], (RegionConfig::Values{0.25, 0.9, 0.1, 0.05}));
    EXPECT_EQ(c.resolved_ocr_rects_for_target(QRect(0, 0, 640, 360))[0], QRect(160, 324, 64, 18));
    EXPECT_EQ(c.resolved_ocr_rects_for_target(QRect(800, 0, 400, 300))[0], QRect(900, 270, 40, 15));
    EXPECT_EQ(c.resolved_slot_points_for_target(QRect(0, 0, 400, 300))[1], QPoint(170, 250));
    // A null target leaves the absolute values.
    EXPECT_EQ(c.resolved_ocr_rects_for_target(QRect())[2], QRect(400, 540, 80, 30));
}

// Positions may go negative (-12.5 → -12), while widths and heights below one, here 0.4 and -50,
// become 1.
TEST(RegionConfigPlacing, RoundsHalvesToEvenAndClampsOnlySizes) {
    RegionConfig c = five_slots_on_800x600();
    c.ocr_rects_relative.assign(5, {0.125, 0.135, 0.004, -0.5});
    c.slot_points_relative.assign(5, {-0.125, 0.135});
    auto rects = c.resolved_ocr_rects_for_target(QRect(0, 0, 100, 100));
    ASSERT_EQ(rects.size(), 5u);
    EXPECT_EQ(rects[0], QRect(12, 14, 1, 1));  // 12.5 → 12, 13.5 → 14, 0.4 → width 1
    EXPECT_EQ(c.resolved_slot_points_for_target(QRect(0, 0, 100, 100))[0], QPoint(-12, 14));
}

// With the relative lists empty, they are derived from the absolute values and screen_rect, so the
// result is unchanged.
TEST(RegionConfigPlacing, FallsBackToAbsoluteValues) {
    RegionConfig derived = five_slots_on_800x600();
    derived.ocr_rects_relative.clear();
    derived.slot_points_relative.clear();
    // Relative values are derived from the absolute ones and the saved screen.
    EXPECT_EQ(derived.resolved_ocr_rects_for_target(QRect(0, 0, 640, 360))[0], QRect(160, 324, 64, 18));

    // Without a saved screen there is nothing to scale from, so the absolute values come back as
    // they are.
    RegionConfig no_screen = derived;
    no_screen.screen_rect.clear();
    EXPECT_EQ(no_screen.resolved_ocr_rects_for_target(QRect(0, 0, 640, 360))[0], QRect(200, 540, 80, 30));
    EXPECT_EQ(no_screen.resolved_slot_points_for_target(QRect(0, 0, 640, 360))[0], QPoint(240, 500));

    // One three-value relative entry makes the whole relative list unusable, and the three-value
    // absolute entry is dropped, leaving four rectangles.
    RegionConfig short_entry = five_slots_on_800x600();
    short_entry.ocr_rects_relative[3] = {0.1, 0.2, 0.3};
    short_entry.ocr_rects[1] = {1.9, 2.9, 3.9};
    auto rects = short_entry.resolved_ocr_rects_for_target(QRect(0, 0, 640, 360));
    ASSERT_EQ(rects.size(), 4u);  // absolute values, the 3-value entry skipped
    EXPECT_EQ(rects[0], QRect(200, 540, 80, 30));
}

// The saved name DP-1 outweighs a different size and position, but not a tenfold size.
TEST(RegionConfigScreen, ScoresNameSizeAndPosition) {
    RegionConfig c = five_slots_on_800x600();  // "DP-1", 0,0 800x600
    const std::vector<ScreenInfo> named_other_size = {{"HDMI-1", QRect(0, 0, 800, 600)},
                                                      {"DP-1", QRect(800, 0, 1024, 768)}};
    EXPECT_EQ(c.resolved_screen_rect(named_other_size, std::nullopt), QRect(800, 0, 1024, 768));
    const std::vector<ScreenInfo> far_off = {{"HDMI-1", QRect(0, 0, 800, 600)}, {"DP-1", QRect(0, 0, 8000, 6000)}};
    EXPECT_EQ(c.resolved_screen_rect(far_off, std::nullopt), QRect(0, 0, 800, 600));

    // With no name, two screens equally far from the saved position tie and the first one listed
    // wins.
    c.screen_name.clear();
    const std::vector<ScreenInfo> ties = {{"A", QRect(10, 0, 800, 600)}, {"B", QRect(0, 10, 800, 600)}};
    EXPECT_EQ(c.resolved_screen_rect(ties, std::nullopt), QRect(10, 0, 800, 600));

    // Without a saved rectangle, a name that matches no screen gives way to the screen holding the
    // point and then to the first screen. A matching name beats the point, and an empty list gives
    // a null rectangle.
    RegionConfig unsaved;
    unsaved.screen_name = "gone";
    const std::vector<ScreenInfo> two = {{"A", QRect(0, 0, 100, 100)}, {"B", QRect(100, 0, 100, 100)}};
    EXPECT_EQ(unsaved.resolved_screen_rect(two, QPoint(150, 50)), QRect(100, 0, 100, 100));
    EXPECT_EQ(unsaved.resolved_screen_rect(two, std::nullopt), QRect(0, 0, 100, 100));
    unsaved.screen_name = "B";
    EXPECT_EQ(unsaved.resolved_screen_rect(two, QPoint(50, 50)), QRect(100, 0, 100, 100));
    EXPECT_EQ(unsaved.resolved_screen_rect({}, std::nullopt), QRect());
}
