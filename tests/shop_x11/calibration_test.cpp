// The calibration overlay on a real display, driven with xdotool like a user would.

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QPushButton>

#include "shop_x11/selector_overlay_test_peer.h"
#include "shop_picture.h"
#include "support/temp_dir.h"
#include "velkor/ui/shop/region_selector.h"
#include "velkor/core/base/json_io.h"
#include "xdo.h"

namespace velkor {
namespace {

using test::wait_until;
using test::xdotool;

QString n(int v) { return QString::number(v); }

void drag(QPoint a, QPoint b) {
    // The extra move to the midpoint means the overlay sees a press, two moves and a release
    // rather than a jump straight to the end.
    ASSERT_TRUE(xdotool({"mousemove", n(a.x()), n(a.y()), "mousedown", "1", "mousemove", n((a.x() + b.x()) / 2),
                         n((a.y() + b.y()) / 2), "mousemove", n(b.x()), n(b.y()), "mouseup", "1"}));
}

// Cancels the overlay when a driver step failed, so run() returns instead of waiting forever.
struct CancelUnlessDone {
    // Both are references: the guard must not outlive the selector or the flag it watches.
    RegionSelector &selector;
    bool &done;
    ~CancelUnlessDone() {
        // Runs whenever the driver lambda exits, including an early return from a failed ASSERT;
        // it cancels only when the flag is still false and an overlay exists.
        if (!done && selector.overlay()) SelectorOverlayTestPeer::cancel(*selector.overlay());
    }
};

void click(QPoint p) { ASSERT_TRUE(xdotool({"mousemove", n(p.x()), n(p.y()), "click", "1"})); }

TEST(CalibrationX11, DragsAnchorUndoAndAnchorAgainGiveTheStoredFile) {
    test::TempDataDir dir;
    RegionSelector selector;
    bool driven = false;
    // With a zero delay the lambda runs once run() has started its event loop, so the driving
    // happens while run() blocks.
    QTimer::singleShot(0, [&] {
        CancelUnlessDone guard{selector, driven};
        SelectorOverlay *o = selector.overlay();
        ASSERT_TRUE(wait_until([&] { return o->isActiveWindow(); }));
        // A drag that is too small, then the five name areas (one from bottom-right to top-left).
        drag(QPoint(50, 300), QPoint(58, 340));
        // These four give areas at x = 400, 600, 800, 1000, each 140x36.
        for (int i = 0; i < 4; ++i) drag(QPoint(400 + 200 * i, 900), QPoint(540 + 200 * i, 936));
        // The reversed drag is stored as the normalised rectangle (1200, 900, 140, 36), as the
        // file check below expects.
        drag(QPoint(1340, 936), QPoint(1200, 900));
        ASSERT_TRUE(wait_until([&] { return o->ocr_rects().size() == 5; }));
        ASSERT_TRUE(wait_until([&] { return o->phase() == SelectorOverlay::Phase::Slot; }));
        click(QPoint(460, 820));
        ASSERT_TRUE(xdotool({"key", "z"}));  // within 300 ms: the points go, nothing finishes
        ASSERT_TRUE(wait_until([&] { return o->slot_points().empty(); }));
        EXPECT_EQ(o->phase(), SelectorOverlay::Phase::Slot);
        click(QPoint(470, 850));
        // Set only after every step has passed, so the guard leaves a finishing overlay alone.
        driven = true;
    });
    selector.run();
    ASSERT_TRUE(driven);
    // A config is present only when the calibration finished and was stored.
    ASSERT_TRUE(selector.config);

    auto doc = parse_json(test::read_test_file(dir.config().region_config_path));
    ASSERT_TRUE(doc && doc->is_object());
    const Json &j = *doc;
    ASSERT_EQ(j["ocr_rects"].size(), 5u);
    EXPECT_EQ(j["ocr_rects"][0], Json::parse("[400, 900, 140, 36]"));
    EXPECT_EQ(j["ocr_rects"][4], Json::parse("[1200, 900, 140, 36]"));
    // Anchor (470, 850) against the first centre (469, 917): offset (1, -67) for every slot.
    EXPECT_EQ(j["slot_points"], Json::parse("[[470, 850], [670, 850], [870, 850], [1070, 850], [1270, 850]]"));
    EXPECT_EQ(j["screen_rect"], Json::parse("[0, 0, 1920, 1080]"));
    EXPECT_EQ(j["screen_name"], QGuiApplication::primaryScreen()->name().toStdString());
    // Relative values are the absolute ones over the screen size: area 1 starts at x = 600, 600 /
    // 1920 = 0.3125.
    EXPECT_DOUBLE_EQ(j["ocr_rects_relative"][1][0].get<double>(), 600.0 / 1920);
    EXPECT_DOUBLE_EQ(j["slot_points_relative"][0][1].get<double>(), 850.0 / 1080);
    std::vector<std::string> keys;
    // The order of keys in the stored file is itself checked, not only their values.
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"ocr_rects", "slot_points", "screen_name", "screen_rect",
                                              "ocr_rects_relative", "slot_points_relative"}));
}

TEST(CalibrationX11, EscapeCancelsAndKeepsTheOldFile) {
    test::TempDataDir dir;
    // A marker file that a cancelled calibration must leave untouched.
    test::write_test_file(dir.config().region_config_path, "{\"kept\": 1}");
    RegionSelector selector;
    bool done = false;
    QTimer::singleShot(0, [&] {
        CancelUnlessDone guard{selector, done};
        SelectorOverlay *o = selector.overlay();
        ASSERT_TRUE(wait_until([&] { return o->isActiveWindow(); }));
        drag(QPoint(400, 900), QPoint(540, 936));
        ASSERT_TRUE(wait_until([&] { return o->ocr_rects().size() == 1; }));
        // Escape after one area: run() returns without a config and without writing.
        ASSERT_TRUE(xdotool({"key", "Escape"}));
    });
    selector.run();
    EXPECT_FALSE(selector.config);
    EXPECT_EQ(test::read_test_file(dir.config().region_config_path), "{\"kept\": 1}");
}

// 自动识别商店 over a game screen: the found areas wait for review, a dragged edge moves, Enter
// stores the adjusted areas; over a screen without a shop the hint says so and Escape saves
// nothing.
TEST(CalibrationX11, TheFoundShopIsAdjustedAndAcceptedAndNoShopIsSaid) {
    test::TempDataDir dir;
    QScreen *screen = QGuiApplication::primaryScreen();
    // The third slot has an empty name.
    const ShopPicture picture =
        render_game_screen(screen->geometry().size(), {"金克丝", "烬", "", "阿卡丽", "俄洛伊"}, {1, 4, 2, 3, 5});
    QLabel game;
    game.setWindowFlags(Qt::FramelessWindowHint);
    game.setPixmap(QPixmap::fromImage(picture.image));
    // The picture covers the whole primary screen beneath the calibration overlay.
    game.setGeometry(screen->geometry());
    game.show();
    ASSERT_TRUE(wait_until([&] { return game.isVisible(); }));
    // Gives the window time to be painted before the find button looks at the screen.
    QTest::qWait(300);

    RegionSelector selector;
    bool driven = false;
    const QRect first = picture.name_rects[0];
    QTimer::singleShot(0, [&] {
        CancelUnlessDone guard{selector, driven};
        SelectorOverlay *o = selector.overlay();
        ASSERT_TRUE(wait_until([&] { return o->isActiveWindow(); }));
        const QPoint button = o->find_button()->geometry().center();
        click(button);
        // The find gets a longer timeout than the default wait.
        ASSERT_TRUE(wait_until([&] { return o->phase() == SelectorOverlay::Phase::Review; }, 5000));
        EXPECT_EQ(o->ocr_rects().front(), first);
        // The first area's right edge 12 px further right.
        const int right = first.x() + first.width();
        drag(QPoint(right, first.center().y()), QPoint(right + 12, first.center().y()));
        // The width grows by exactly the 12 px dragged.
        ASSERT_TRUE(wait_until([&] { return o->ocr_rects().front().width() == first.width() + 12; }));
        ASSERT_TRUE(xdotool({"key", "Return"}));
        driven = true;
    });
    selector.run();
    ASSERT_TRUE(driven);
    ASSERT_TRUE(selector.config);
    const auto stored = RegionConfig::load_from(dir.config().region_config_path);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->ocr_rects[0], (RegionConfig::Values{double(first.x()), double(first.y()),
                                                          double(first.width() + 12), double(first.height())}));
    // The buy point comes from the rendered picture and is stored as found, with no manual anchor
    // click.
    EXPECT_EQ(stored->slot_points[1],
              (RegionConfig::Values{double(picture.buy_points[1].x()), double(picture.buy_points[1].y())}));

    game.hide();
    QTest::qWait(300);
    // The marker is put back so the second run's lack of writing can be checked.
    test::write_test_file(dir.config().region_config_path, "{\"kept\": 1}");
    RegionSelector second;
    bool said = false;
    QTimer::singleShot(0, [&] {
        CancelUnlessDone guard{second, said};
        SelectorOverlay *o = second.overlay();
        ASSERT_TRUE(wait_until([&] { return o->isActiveWindow(); }));
        click(o->find_button()->geometry().center());
        ASSERT_TRUE(wait_until([&] { return o->last_find_found() == false && o->isActiveWindow(); }, 5000));
        // With no shop found the overlay stays in the area-drawing phase and the find button stays
        // visible.
        EXPECT_EQ(o->phase(), SelectorOverlay::Phase::Ocr);
        EXPECT_TRUE(o->hint_text().startsWith(QStringLiteral("没有找到商店"))) << o->hint_text().toStdString();
        EXPECT_TRUE(o->find_button()->isVisible());
        // The screenshot is saved only when that environment variable is set.
        if (!qEnvironmentVariableIsEmpty("VELKOR_E2E_SHOTS"))
            o->screen()->grabWindow(0).save(qEnvironmentVariable("VELKOR_E2E_SHOTS") + "/calibration_no_shop.png");
        ASSERT_TRUE(xdotool({"key", "Escape"}));
        said = true;
    });
    second.run();
    EXPECT_TRUE(said);
    EXPECT_FALSE(second.config);
    EXPECT_EQ(test::read_test_file(dir.config().region_config_path), "{\"kept\": 1}");
}

}  // namespace
}  // namespace velkor
