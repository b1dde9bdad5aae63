// The picker's scan step over an OCR engine fed pictures: matches, clicks, the adaptive poll
// interval and the state rules of switching auto-pick. (The offscreen platform never starts the
// scanning thread; the thread itself is exercised under Xvfb.)

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "shop/fake_shop.h"
#include "shop/auto_picker_test_peer.h"
#include "support/temp_dir.h"
#include "velkor/core/shop/auto_picker.h"

namespace velkor {
namespace {

using test::FakeShop;

class PickerTest : public ::testing::Test {
protected:
    PickerTest() : engine(shop.dependencies()), picker(engine) {
        engine.set_hero_names(test::test_hero_names());
        engine.load();
        picker.set_click_function([this](int x, int y) { clicks.emplace_back(x, y); });
        picker.set_clock([this] { return now; });
    }

    ShopMatches last_matches(QSignalSpy &spy) { return spy.last().at(0).value<ShopMatches>(); }

    test::TempDataDir dir;
    FakeShop shop;
    OCREngine engine;
    AutoPicker picker;
    std::vector<QPoint> clicks;
    double now = 100.0;
};

TEST_F(PickerTest, MatchesPerSlotWithoutClicksWhileAutoPickIsOff) {
    QSignalSpy matches(&picker, &AutoPicker::shop_matches_changed);
    picker.set_region_config(shop.config);
    picker.set_pick_list({"TFT17_Akali", "TFT17_Jinx"});
    shop.show_all({"贝蕾亚", "卑尔维斯", "阿卡丽", "厄运小姐", "金克丝"});
    AutoPickerTestPeer::tick(picker);
    ASSERT_EQ(matches.count(), 1);
    const ShopMatches m = last_matches(matches);
    ASSERT_EQ(m.size(), 2);
    EXPECT_EQ(m[0].slot_idx, 2);
    EXPECT_EQ(m[0].hero_id, "TFT17_Akali");
    EXPECT_DOUBLE_EQ(m[0].score, 1.0);
    EXPECT_EQ(m[1].slot_idx, 4);
    EXPECT_TRUE(clicks.empty());

    // The same shop again: the cached results still match, and an unchanged list is still sent.
    AutoPickerTestPeer::tick(picker);
    EXPECT_EQ(matches.count(), 2);
    EXPECT_EQ(last_matches(matches), m);
}

TEST_F(PickerTest, SameHeroInTwoSlotsIsClickedTwiceInSlotOrder) {
    QSignalSpy picked(&picker, &AutoPicker::hero_picked);
    QSignalSpy enabled(&picker, &AutoPicker::pick_enabled_changed);
    picker.set_region_config(shop.config);
    picker.set_pick_list({"TFT17_Briar"});
    picker.start_picking();
    ASSERT_EQ(enabled.count(), 1);
    EXPECT_TRUE(enabled.last().at(0).toBool());
    shop.show_all({"阿卡丽", "贝蕾亚", "金克丝", "贝蕾亚", ""});
    AutoPickerTestPeer::tick(picker);
    const auto points = shop.config.resolved_slot_points();
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[0], points[1]);
    EXPECT_EQ(clicks[1], points[3]);
    ASSERT_EQ(picked.count(), 2);
    EXPECT_EQ(picked.at(0).at(0).toString(), "TFT17_Briar");

    // Still in the shop at the next scan: clicked again.
    AutoPickerTestPeer::tick(picker);
    EXPECT_EQ(clicks.size(), 4u);

    picker.stop_picking();
    AutoPickerTestPeer::tick(picker);
    EXPECT_EQ(clicks.size(), 4u);
}

// A card drawing in shows a new picture at every grab; a frame caught halfway may read as another
// hero (维克托 half drawn as 维迦). Only the settled picture is read, so that frame is never bought.
TEST_F(PickerTest, ANameDrawingInIsReadOnlyOnceSettled) {
    QSignalSpy picked(&picker, &AutoPicker::hero_picked);
    QSignalSpy matches(&picker, &AutoPicker::shop_matches_changed);
    picker.set_region_config(shop.config);
    picker.set_pick_list({"TFT17_Veigar", "TFT17_Viktor"});
    picker.start_picking();
    shop.show_all({"阿卡丽", "", "", "", ""});
    AutoPickerTestPeer::tick(picker);
    ASSERT_TRUE(clicks.empty());

    const struct {
        QStringList frames;
        int settling_scans;
    } animations[] = {
        {{"维", "维迦", "维克", "维克托"}, 2},  // changes at every grab, two grabs a scan
        {{"维迦", "维克托"}, 1},
        {{"维迦", "维克", "维克托", "维克托"}, 1},  // the last two grabs agree within one scan
    };
    for (const auto &a : animations) {
        shop.show(1, "");
        AutoPickerTestPeer::tick(picker);
        picked.clear();
        clicks.clear();
        shop.animate(1, a.frames);
        int scans = 0;
        while (picked.isEmpty() && scans < 10) {
            AutoPickerTestPeer::tick(picker);
            ++scans;
            for (const ShopMatch &m : last_matches(matches))
                EXPECT_EQ(m.hero_id, "TFT17_Viktor") << a.frames.join(",").toStdString();
        }
        ASSERT_EQ(picked.count(), 1) << a.frames.join(",").toStdString();
        EXPECT_EQ(picked.at(0).at(0).toString(), "TFT17_Viktor");
        EXPECT_EQ(clicks, std::vector<QPoint>{shop.config.resolved_slot_points()[1]});
        EXPECT_EQ(scans, a.settling_scans + 1) << a.frames.join(",").toStdString();
    }
}

TEST_F(PickerTest, EmptyTargetSetPublishesEmptyListsAndClicksNothing) {
    QSignalSpy matches(&picker, &AutoPicker::shop_matches_changed);
    picker.set_region_config(shop.config);
    picker.start_picking();
    picker.set_pick_list({});
    ASSERT_EQ(matches.count(), 1);  // sent by set_pick_list itself
    shop.show_all({"阿卡丽", "贝蕾亚", "金克丝", "贝蕾亚", "厄运小姐"});
    AutoPickerTestPeer::tick(picker);
    EXPECT_TRUE(last_matches(matches).isEmpty());
    EXPECT_TRUE(clicks.empty());
}

TEST_F(PickerTest, RollKeyOpensTheFastWindowForTwoSeconds) {
    EXPECT_DOUBLE_EQ(AutoPickerTestPeer::current_poll_interval(picker), 1.0);  // never pressed
    picker.notify_roll_key_pressed();
    EXPECT_DOUBLE_EQ(AutoPickerTestPeer::current_poll_interval(picker), 0.2);
    now = 102.0;  // exactly the hold: still fast
    EXPECT_DOUBLE_EQ(AutoPickerTestPeer::current_poll_interval(picker), 0.2);
    now = 102.001;
    EXPECT_DOUBLE_EQ(AutoPickerTestPeer::current_poll_interval(picker), 1.0);
}

TEST_F(PickerTest, ShopChangeAcceleratesButNotTheFirstScan) {
    picker.set_region_config(shop.config);
    picker.set_pick_list({"TFT17_Akali"});
    shop.show_all({"阿卡丽", "贝蕾亚", "金克丝", "卑尔维斯", "厄运小姐"});
    AutoPickerTestPeer::tick(picker);  // every slot fresh, but it is the first frame
    EXPECT_DOUBLE_EQ(AutoPickerTestPeer::current_poll_interval(picker), 1.0);
    AutoPickerTestPeer::tick(picker);  // nothing changed
    EXPECT_DOUBLE_EQ(AutoPickerTestPeer::current_poll_interval(picker), 1.0);
    shop.show(3, "阿卡丽");
    now = 200.0;
    AutoPickerTestPeer::tick(picker);
    EXPECT_DOUBLE_EQ(AutoPickerTestPeer::current_poll_interval(picker), 0.2);
    now = 203.0;
    AutoPickerTestPeer::tick(picker);  // unchanged again: the window runs out
    EXPECT_DOUBLE_EQ(AutoPickerTestPeer::current_poll_interval(picker), 1.0);
    shop.show(4, "");  // an empty slot never counts as a cache hit: the loop stays fast
    AutoPickerTestPeer::tick(picker);
    now = 206.0;
    AutoPickerTestPeer::tick(picker);
    EXPECT_DOUBLE_EQ(AutoPickerTestPeer::current_poll_interval(picker), 0.2);
}

TEST_F(PickerTest, NoOrInvalidConfigurationRefusesAutoPickAndScansEmpty) {
    QSignalSpy missing(&picker, &AutoPicker::region_missing);
    QSignalSpy enabled(&picker, &AutoPicker::pick_enabled_changed);
    QSignalSpy matches(&picker, &AutoPicker::shop_matches_changed);
    picker.start_picking();
    EXPECT_EQ(missing.count(), 1);
    ASSERT_EQ(enabled.count(), 1);
    EXPECT_FALSE(enabled.last().at(0).toBool());
    EXPECT_FALSE(picker.is_pick_enabled());

    RegionConfig broken = shop.config;
    broken.ocr_rects.pop_back();
    picker.set_region_config(broken);
    EXPECT_GT(missing.count(), 1);
    AutoPickerTestPeer::tick(picker);
    EXPECT_TRUE(last_matches(matches).isEmpty());

    // Valid absolute values whose relative rectangles cannot all be placed resolve to 5 anyway;
    // rectangles that resolve to fewer than five give an empty list and a warning.
    RegionConfig short_rects = shop.config;
    short_rects.ocr_rects_relative.clear();
    short_rects.screen_rect.clear();
    short_rects.ocr_rects[2] = {1, 2, 3};
    picker.set_region_config(short_rects);
    AutoPickerTestPeer::tick(picker);
    EXPECT_TRUE(last_matches(matches).isEmpty());
}

TEST_F(PickerTest, SwitchingWhileLoading) {
    QSignalSpy enabled(&picker, &AutoPicker::pick_enabled_changed);
    picker.set_region_config(shop.config);
    AutoPickerTestPeer::set_loading_state(picker, true);
    picker.start_picking();
    EXPECT_TRUE(enabled.last().at(0).toBool());
    const qsizetype reports = enabled.count();
    picker.stop_picking();  // refused while loading: auto-pick stays on and nothing is reported
    EXPECT_EQ(enabled.count(), reports);
    EXPECT_TRUE(picker.is_pick_enabled());
    AutoPickerTestPeer::set_loading_state(picker, false);
    picker.stop_picking();
    EXPECT_FALSE(picker.is_pick_enabled());
}

TEST_F(PickerTest, OffscreenStartsNoThread) {
    QSignalSpy enabled(&picker, &AutoPicker::pick_enabled_changed);
    picker.set_region_config(shop.config);
    picker.start_picking();
    EXPECT_FALSE(picker.isRunning());
    EXPECT_TRUE(enabled.last().at(0).toBool());
}

QStringList g_warnings;
void capture_warnings(QtMsgType type, const QMessageLogContext &ctx, const QString &msg) {
    if (type == QtWarningMsg && QByteArray(ctx.category) == "velkor.picker") g_warnings << msg;
}

TEST_F(PickerTest, WithoutSyntheticInputWarnsOnceAndStillReportsPicks) {
    picker.set_click_function(nullptr);
    QSignalSpy picked(&picker, &AutoPicker::hero_picked);
    picker.set_region_config(shop.config);
    picker.set_pick_list({"TFT17_Akali"});
    picker.start_picking();
    shop.show_all({"阿卡丽", "阿卡丽", "", "", ""});
    g_warnings.clear();
    auto previous = qInstallMessageHandler(capture_warnings);
    AutoPickerTestPeer::tick(picker);
    AutoPickerTestPeer::tick(picker);
    qInstallMessageHandler(previous);
    EXPECT_EQ(picked.count(), 4);
    // Once per process, and no other test here uses the system click.
    ASSERT_EQ(g_warnings.size(), 1);
    EXPECT_TRUE(g_warnings[0].contains("SendInput"));
    EXPECT_TRUE(g_warnings[0].contains("当前仅支持 Windows；已跳过自动点击"));
}

}  // namespace
}  // namespace velkor
