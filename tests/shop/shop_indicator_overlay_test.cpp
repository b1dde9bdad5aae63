// The shop indicator overlay: when it shows, and where its badges land.

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <gtest/gtest.h>

#include "shop/shop_indicator_overlay_test_peer.h"
#include "support/temp_dir.h"
#include "velkor/ui/shop/shop_indicator_overlay.h"

namespace velkor {
namespace {

// Five slots on the offscreen screen, click points 150 px apart.
RegionConfig five_slot_config() {
    // Passing the primary screen's own geometry and name as the calibration screen keeps the
    // points where they are, so the slot points below are already in screen coordinates.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    std::vector<QRect> rects;
    std::vector<QPoint> points;
    for (int i = 0; i < 5; ++i) {
        // Slot i gets a 100x24 name area at x = 50 + 150·i and a click point at (100 + 150·i,
        // 300); slot 3, for instance, is clicked at (550, 300).
        rects.emplace_back(50 + 150 * i, 400, 100, 24);
        points.emplace_back(100 + 150 * i, 300);
    }
    return RegionConfig::from_calibration(rects, points, QGuiApplication::primaryScreen()->name(), screen);
}

ShopMatches matches_at(std::initializer_list<int> slot_indices) {
    ShopMatches out;
    // Only the slot index differs between matches; hero id and score are the same for all of them.
    for (int s : slot_indices) out.push_back({s, "TFT17_Hero", 1.0});
    return out;
}

// A pixel counts as badge when its alpha is above 200, the same bar as the opaque centre checked
// in the first test.
bool badge_at(const QImage &img, QPoint p) { return qAlpha(img.pixel(p)) > 200; }

TEST(ShopIndicatorOverlay, BadgeIsRenderedAtItsSize) {
    ShopIndicatorOverlay overlay;
    ASSERT_FALSE(overlay.badge().isNull());
    // At 52x52 the centre is (26, 26), so a point 27 px to either side lies outside the badge.
    EXPECT_EQ(overlay.badge().size(), QSize(52, 52));
    EXPECT_GT(qAlpha(overlay.badge().pixel(26, 26)), 200);  // opaque centre
    EXPECT_EQ(qAlpha(overlay.badge().pixel(0, 0)), 0);      // transparent corner
    // The overlay must not take clicks or focus, so input passes through to the window beneath it.
    EXPECT_TRUE(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(overlay.windowFlags() & Qt::WindowTransparentForInput);
    EXPECT_TRUE(overlay.windowFlags() & Qt::WindowDoesNotAcceptFocus);
}

TEST(ShopIndicatorOverlay, DrawsBadgesOnlyOnMatchingSlotsAndSkipsBadIndices) {
    ShopIndicatorOverlay overlay;
    overlay.update_region_config(five_slot_config());
    // Slot 7 is past the five configured points and a default ShopMatch carries no slot index;
    // both must be skipped while slots 0 and 3 still get badges.
    ShopMatches m = matches_at({0, 3, 7});
    m.push_back(ShopMatch{});  // no slot index
    overlay.update_matches(m);
    ASSERT_TRUE(overlay.isVisible());
    const QImage img = overlay.grab().toImage();
    // grab() gives widget-local pixels, so each screen-space slot point is shifted by the
    // overlay's top-left before sampling.
    const QPoint origin = overlay.target_rect().topLeft();
    const auto &points = overlay.slot_points();
    ASSERT_EQ(points.size(), 5u);
    EXPECT_TRUE(badge_at(img, points[0] - origin));
    EXPECT_TRUE(badge_at(img, points[3] - origin));
    EXPECT_FALSE(badge_at(img, points[1] - origin));
    EXPECT_FALSE(badge_at(img, points[2] - origin));
    EXPECT_FALSE(badge_at(img, points[4] - origin));
    // Centred: 26 px away the badge has ended on both sides.
    EXPECT_FALSE(badge_at(img, points[0] - origin + QPoint(27, 0)));
    EXPECT_FALSE(badge_at(img, points[0] - origin - QPoint(27, 0)));
}

TEST(ShopIndicatorOverlay, VisibilityFollowsConfigurationAndMatches) {
    ShopIndicatorOverlay overlay;
    overlay.update_matches(matches_at({1}));
    // Matches alone are held but not shown while there is no region configuration.
    EXPECT_FALSE(overlay.isVisible());  // no configuration yet
    overlay.update_region_config(five_slot_config());
    // The matches given earlier are kept and shown as soon as the configuration arrives.
    EXPECT_TRUE(overlay.isVisible());  // shown at once
    overlay.clear_matches();
    EXPECT_FALSE(overlay.isVisible());
    overlay.update_matches(matches_at({2}));
    EXPECT_TRUE(overlay.isVisible());
    // Removing the configuration hides the overlay, and later matches keep it hidden.
    overlay.update_region_config(std::nullopt);
    EXPECT_FALSE(overlay.isVisible());
    overlay.update_matches(matches_at({2}));
    EXPECT_FALSE(overlay.isVisible());
    RegionConfig four = five_slot_config();
    // A configuration with only four click points counts as unusable and keeps the overlay hidden.
    four.slot_points.pop_back();
    overlay.update_region_config(four);
    EXPECT_FALSE(overlay.isVisible());
}

TEST(ShopIndicatorOverlay, MissingOrInvalidBadgeGivesNullImage) {
    test::TempDataDir dir;
    // A truncated SVG is the load failure; a file that is not there is the other.
    test::write_test_file(dir.file("bad.svg"), "<svg this is not");
    EXPECT_TRUE(ShopIndicatorOverlayTestPeer::load_badge(dir.file("missing.svg")).isNull());
    EXPECT_TRUE(ShopIndicatorOverlayTestPeer::load_badge(dir.file("bad.svg")).isNull());
}

TEST(ShopIndicatorOverlay, DetachedCalibrationScreenMapsIntoCurrentScreen) {
    // Calibrated on a 1600x1200 screen that is gone: the points are placed into the current one.
    RegionConfig c = RegionConfig::from_calibration(
        {QRect(0, 0, 20, 20), QRect(0, 0, 20, 20), QRect(0, 0, 20, 20), QRect(0, 0, 20, 20), QRect(0, 0, 20, 20)},
        {QPoint(800, 600), QPoint(400, 300), QPoint(0, 0), QPoint(1600, 1200), QPoint(1200, 900)}, "gone",
        QRect(0, 0, 1600, 1200));
    ShopIndicatorOverlay overlay;
    overlay.update_region_config(c);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The calibration screen's name matches no screen, so the overlay covers the current primary
    // screen instead; (800, 600), the centre of the 1600x1200 screen, lands at the current centre.
    EXPECT_EQ(overlay.target_rect(), screen);
    ASSERT_EQ(overlay.slot_points().size(), 5u);
    EXPECT_EQ(overlay.slot_points()[0], QPoint(screen.width() / 2, screen.height() / 2));
}

}  // namespace
}  // namespace velkor
