// The calibration overlay's two phases, undo and timing, and the configuration it produces.

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "velkor/ui/shop/region_selector.h"
#include "velkor/core/base/user_error.h"

namespace velkor {
namespace {

// Records what the overlay reports on finishing and counts finish and cancel calls; the fields
// come before overlay so they are built before its callbacks can run.
struct Calibration {
    std::vector<QRect> rects;
    std::vector<QPoint> points;
    int done = 0;
    int cancelled = 0;
    SelectorOverlay overlay{[this](const std::vector<QRect> &r, const std::vector<QPoint> &p) {
                                rects = r;
                                points = p;
                                ++done;
                            },
                            [this] { ++cancelled; }};

    // A left-button drag; the kept rectangle runs from a to b, so (50, 50) to (61, 61) gives 11 x
    // 11.
    void drag(QPoint a, QPoint b) {
        QTest::mousePress(&overlay, Qt::LeftButton, {}, a);
        QTest::mouseMove(&overlay, b);
        QTest::mouseRelease(&overlay, Qt::LeftButton, {}, b);
    }
    void five_rects() {
        // Five 80 x 30 rectangles 120 px apart, the first at (100, 100).
        for (int i = 0; i < 5; ++i) drag(QPoint(100 + 120 * i, 100), QPoint(180 + 120 * i, 130));
    }
    void click(QPoint p) { QTest::mouseClick(&overlay, Qt::LeftButton, {}, p); }
};

// The phase switches on a timer after the last input, so this polls for up to two seconds.
bool wait_phase(SelectorOverlay &o, SelectorOverlay::Phase phase) {
    return QTest::qWaitFor([&] { return o.phase() == phase; }, 2000);
}

// A rectangle is kept only when both sides exceed 10 px, and a drag in any direction is
// normalised: (300, 200) to (200, 150) gives (200, 150, 100, 50).
TEST(SelectorOverlay, DragSizesAndDirection) {
    Calibration c;
    c.drag(QPoint(50, 50), QPoint(61, 61));   // 11 x 11 accepted
    c.drag(QPoint(50, 50), QPoint(61, 60));   // 11 x 10 dropped
    c.drag(QPoint(50, 50), QPoint(60, 100));  // 10 x 50 dropped
    c.drag(QPoint(300, 200), QPoint(200, 150));
    ASSERT_EQ(c.overlay.ocr_rects().size(), 2u);
    EXPECT_EQ(c.overlay.ocr_rects()[0], QRect(50, 50, 11, 11));
    EXPECT_EQ(c.overlay.ocr_rects()[1], QRect(200, 150, 100, 50));
    c.drag(QPoint(200, 150), QPoint(300, 200));  // the same corners the other way round
    ASSERT_EQ(c.overlay.ocr_rects().size(), 3u);
    EXPECT_EQ(c.overlay.ocr_rects()[2], c.overlay.ocr_rects()[1]);
    // A release of another button leaves the drag going.
    QTest::mousePress(&c.overlay, Qt::LeftButton, {}, QPoint(10, 300));
    QTest::mouseRelease(&c.overlay, Qt::RightButton, {}, QPoint(40, 340));
    QTest::mouseRelease(&c.overlay, Qt::LeftButton, {}, QPoint(40, 340));
    EXPECT_EQ(c.overlay.ocr_rects().size(), 4u);
}

TEST(SelectorOverlay, HintTextsFollowThePhases) {
    Calibration c;
    EXPECT_EQ(c.overlay.hint_text(),
              "【阶段 1/2  OCR 识别区域】  拖拽框选第 1 个英雄名称区域  （剩余 5 个）      Z = 撤销    ESC = 取消");
    // The fifth rectangle only announces the second phase; the switch itself comes after a delay.
    c.five_rects();
    EXPECT_EQ(c.overlay.hint_text(), "所有 OCR 区域已标定，即将进入阶段 2…");
    ASSERT_TRUE(wait_phase(c.overlay, SelectorOverlay::Phase::Slot));
    EXPECT_TRUE(c.overlay.hint_text().startsWith("【阶段 2/2  槽位锚点】  点击第 1 个商店槽位锚点"));
    // One anchor click ends calibration: the other four points are derived from it.
    c.click(QPoint(130, 160));
    EXPECT_EQ(c.overlay.hint_text(), "槽位锚点已自动推导完成！");
}

TEST(SelectorOverlay, AnchorOffsetIsKeptForEverySlot) {
    Calibration c;
    for (int x : {100, 300, 500, 700, 900}) c.drag(QPoint(x, 200), QPoint(x + 80, 230));
    ASSERT_TRUE(wait_phase(c.overlay, SelectorOverlay::Phase::Slot));
    const QPoint first_centre = c.overlay.ocr_rects()[0].center();
    // The anchor is the first centre moved 10 px left and 60 px down.
    c.click(first_centre + QPoint(-10, 60));
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.done == 1; }, 2000));
    ASSERT_EQ(c.points.size(), 5u);
    // Every derived point keeps the anchor's offset from its own rectangle's centre, and finishing
    // hides the overlay.
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(c.points[i] - c.rects[i].center(), QPoint(-10, 60));
    EXPECT_EQ(c.overlay.phase(), SelectorOverlay::Phase::Done);
    EXPECT_FALSE(c.overlay.isVisible());
}

TEST(SelectorOverlay, UndoWithinTheDelaysStopsThePhaseChange) {
    Calibration c;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&c.overlay));  // Z is a shortcut of the active window
    const auto undo = [&] { QTest::keyClick(&c.overlay, Qt::Key_Z); };
    c.five_rects();
    undo();  // within 400 ms of the fifth rectangle
    QTest::qWait(500);
    EXPECT_EQ(c.overlay.phase(), SelectorOverlay::Phase::Ocr);
    EXPECT_EQ(c.overlay.ocr_rects().size(), 4u);
    // Drawing the fifth rectangle again restarts the delayed switch.
    c.drag(QPoint(700, 100), QPoint(780, 130));
    ASSERT_TRUE(wait_phase(c.overlay, SelectorOverlay::Phase::Slot));

    c.click(QPoint(130, 160));
    undo();  // within 300 ms of the anchor
    QTest::qWait(400);
    EXPECT_EQ(c.done, 0);
    EXPECT_TRUE(c.overlay.slot_points().empty());
    EXPECT_EQ(c.overlay.phase(), SelectorOverlay::Phase::Slot);
    undo();  // no points: back to the first phase with five rectangles
    EXPECT_EQ(c.overlay.phase(), SelectorOverlay::Phase::Ocr);
    EXPECT_EQ(c.overlay.ocr_rects().size(), 5u);
    undo();
    EXPECT_EQ(c.overlay.ocr_rects().size(), 4u);
}

TEST(SelectorOverlay, MoreThanFiveRectanglesNeverStartTheSecondPhase) {
    Calibration c;
    c.five_rects();
    // The sixth drag comes before the switch delay runs out, and even after 500 ms the first phase
    // remains.
    c.drag(QPoint(100, 300), QPoint(180, 330));
    QTest::qWait(500);
    EXPECT_EQ(c.overlay.phase(), SelectorOverlay::Phase::Ocr);
}

TEST(RegionSelector, DoneBuildsAbsoluteAndRelativeValuesAndSaves) {
    test::TempDataDir dir;
    RegionSelector selector;
    // A zero-delay timer runs the input once run() is processing events; a press and release
    // without a move still make an 80 x 30 rectangle.
    QTimer::singleShot(0, [&] {
        SelectorOverlay *o = selector.overlay();
        for (int i = 0; i < 5; ++i) {
            QTest::mousePress(o, Qt::LeftButton, {}, QPoint(100 + 120 * i, 60));
            QTest::mouseRelease(o, Qt::LeftButton, {}, QPoint(180 + 120 * i, 90));
        }
        // 450 ms lets the 400 ms switch to the slot phase pass before the anchor click.
        QTimer::singleShot(450, [o] { QTest::mouseClick(o, Qt::LeftButton, {}, QPoint(140, 200)); });
    });
    selector.run();
    ASSERT_TRUE(selector.config);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const RegionConfig &c = *selector.config;
    EXPECT_TRUE(c.is_valid());
    // Slot 1 spans overlay x 220 to 300 and y 60 to 90; absolute values add the screen origin and
    // relative ones divide by the screen size, so on a 1920 px wide screen x becomes 220 / 1920.
    EXPECT_EQ(c.ocr_rects[1], (RegionConfig::Values{double(screen.x() + 220), double(screen.y() + 60), 80, 30}));
    EXPECT_DOUBLE_EQ(c.ocr_rects_relative[1][0], 220.0 / screen.width());
    EXPECT_DOUBLE_EQ(c.ocr_rects_relative[1][3], 30.0 / screen.height());
    EXPECT_DOUBLE_EQ(c.slot_points_relative[0][1], 200.0 / screen.height());
    EXPECT_EQ(c.screen_rect, (RegionConfig::Values{double(screen.x()), double(screen.y()), double(screen.width()),
                                                   double(screen.height())}));
    EXPECT_EQ(c.screen_name, QGuiApplication::primaryScreen()->name());
    // The saved file must load back equal to the returned configuration.
    auto stored = RegionConfig::load();
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, c);
}

TEST(RegionSelector, CancelLeavesTheFileUntouched) {
    test::TempDataDir dir;
    // Content the cancelled run must leave exactly as it was.
    test::write_test_file(dir.config().region_config_path, "{\"old\": true}");
    RegionSelector selector;
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(QTest::qWaitForWindowActive(selector.overlay()));
        QTest::keyClick(selector.overlay(), Qt::Key_Escape);
    });
    selector.run();
    EXPECT_FALSE(selector.config);
    EXPECT_EQ(test::read_test_file(dir.config().region_config_path), "{\"old\": true}");
}

TEST(RegionSelector, SaveFailureLeavesRun) {
    test::TempDataDir dir;
    // A folder where the file should be makes the in-place write fail.
    QDir().mkpath(dir.config().region_config_path);
    RegionSelector selector;
    QTimer::singleShot(0, [&] {
        SelectorOverlay *o = selector.overlay();
        for (int i = 0; i < 5; ++i) {
            QTest::mousePress(o, Qt::LeftButton, {}, QPoint(100 + 120 * i, 60));
            QTest::mouseRelease(o, Qt::LeftButton, {}, QPoint(180 + 120 * i, 90));
        }
        QTimer::singleShot(450, [o] { QTest::mouseClick(o, Qt::LeftButton, {}, QPoint(140, 200)); });
    });
    // The save error leaves run() as a UserError, and no configuration is kept.
    EXPECT_THROW(selector.run(), UserError);
    EXPECT_FALSE(selector.config);
}

TEST(RegionPreviewer, CoversResolvedScreenAndDescribesIt) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Saved for a 1600 x 1200 rectangle at the origin with no screen name; the previewer resolves
    // it onto the primary screen's geometry.
    RegionConfig c = RegionConfig::from_calibration(
        {QRect(10, 60, 50, 20), QRect(70, 60, 50, 20), QRect(130, 60, 50, 20), QRect(190, 60, 50, 20),
         QRect(250, 60, 50, 20)},
        {QPoint(30, 100), QPoint(90, 100), QPoint(150, 100), QPoint(210, 100), QPoint(270, 100)}, "",
        QRect(0, 0, 1600, 1200));
    RegionPreviewer previewer(c);
    QTimer::singleShot(0, [&] {
        PreviewOverlay *o = previewer.overlay();
        EXPECT_EQ(o->target_rect(), screen);
        // An empty screen name is shown as "-", followed by the saved and the resolved rectangle.
        EXPECT_EQ(o->detail_text(),
                  QStringLiteral("screen=-  saved_rect=[0, 0, 1600, 1200]  resolved_rect=[%1, %2, %3, %4]")
                      .arg(screen.x())
                      .arg(screen.y())
                      .arg(screen.width())
                      .arg(screen.height()));
        const QImage img = o->grab().toImage();
        EXPECT_GT(qAlpha(img.pixel(5, 5)), 150);  // hint bar
        // Both lines of the bar can be read: their inked areas do not overlap and stay in the bar.
        const QRect hint =
            QFontMetrics(PreviewOverlay::hint_font()).boundingRect(o->hint_box(), Qt::AlignCenter, o->hint_text());
        const QRect detail = QFontMetrics(PreviewOverlay::detail_font())
                                 .boundingRect(o->detail_box(), Qt::AlignCenter, o->detail_text());
        EXPECT_FALSE(hint.intersects(detail)) << hint.bottom() << " " << detail.top();
        EXPECT_GE(hint.top(), 0);
        EXPECT_LE(detail.bottom(), PreviewOverlay::HINT_BAR_HEIGHT);
        // A click anywhere dismisses the overlay and lets run() return.
        QTest::mouseClick(o, Qt::LeftButton, {}, QPoint(400, 400));
    });
    previewer.run();
    EXPECT_FALSE(previewer.overlay()->isVisible());
}

}  // namespace
}  // namespace velkor
