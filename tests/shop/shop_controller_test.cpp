// The shop wiring on its own: its state as calibration and the picker's reports change it, the
// refusals of the auto-pick switch, the one-time notice where buys only mark, and what it tells
// of a picked hero. (The offscreen platform stands in a fixed calibration for the overlay.)

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "shop/fake_shop.h"
#include "shop/hotkey_manager_test_peer.h"
#include "support/temp_dir.h"
#include "velkor/core/data/comp_model.h"
#include "velkor/core/shop/auto_picker.h"
#include "velkor/core/shop/global_hotkey_manager.h"
#include "velkor/ui/shop/shop_controller.h"
#include "velkor/ui/shop/shop_indicator_overlay.h"

namespace velkor {
namespace {

using test::FakeShop;

class ShopControllerTest : public ::testing::Test {
protected:
    ShopControllerTest() : engine(shop.dependencies()), picker(engine), shop_wiring(picker, hotkeys) {
        engine.set_hero_names(test::test_hero_names());
        shop_wiring.start();  // asks for the calibration
        status.clear();
    }
    ~ShopControllerTest() override { shop_wiring.stop(); }

    // The texts the controller asked the status line to show, in order.
    QStringList statuses() const {
        QStringList texts;
        for (const QList<QVariant> &call : status) texts << call.at(0).toString();
        return texts;
    }

    test::TempDataDir dir;
    FakeShop shop;
    OCREngine engine;
    AutoPicker picker;
    GlobalHotkeyManager hotkeys;
    ShopController shop_wiring;
    QSignalSpy status{&shop_wiring, &ShopController::status_requested};
    QSignalSpy notices{&shop_wiring, &ShopController::notice_requested};
    QSignalSpy states{&shop_wiring, &ShopController::state_changed};
};

TEST_F(ShopControllerTest, StartsUncalibratedAndCalibrationMakesItWatch) {
    EXPECT_EQ(shop_wiring.state(), ShopState::Uncalibrated);
    EXPECT_TRUE(statuses().isEmpty());
    EXPECT_FALSE(shop_wiring.region_ready());
    QSignalSpy cleared(&shop_wiring, &ShopController::status_cleared);
    shop_wiring.calibrate();
    EXPECT_EQ(shop_wiring.state(), ShopState::Watching);
    EXPECT_EQ(shop_wiring.region_config(), ShopController::offscreen_region_config());
    EXPECT_EQ(shop_wiring.overlay().slot_points().size(), size_t(SLOT_COUNT));
    ASSERT_EQ(states.count(), 1);
    EXPECT_EQ(states.last().at(0).value<ShopState>(), ShopState::Watching);
    EXPECT_EQ(cleared.count(), 1);
}

TEST_F(ShopControllerTest, TheSwitchIsRefusedWithoutRegionsOrTargets) {
    struct Case {
        bool calibrated;
        QStringList targets;
        QString refusal;  // "" when the picker is asked to pick
    };
    const Case cases[] = {
        {false, {"TFT17_Jinx"}, ShopController::NOT_CALIBRATED},
        {false, {}, ShopController::NOT_CALIBRATED},
        {true, {}, ShopController::NO_TARGETS},
        {true, {"TFT17_Jinx"}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.refusal.toStdString());
        test::TempDataDir own;
        FakeShop fake;
        OCREngine own_engine(fake.dependencies());
        AutoPicker own_picker(own_engine);
        GlobalHotkeyManager own_keys;
        ShopController wiring(own_picker, own_keys);
        wiring.start();
        if (c.calibrated) wiring.calibrate();
        wiring.set_targets(c.targets);
        QSignalSpy asked(&wiring, &ShopController::status_requested);
        wiring.toggle_auto_pick();
        EXPECT_EQ(own_picker.is_pick_enabled(), c.refusal.isEmpty());
        EXPECT_EQ(wiring.state() == ShopState::Picking, c.refusal.isEmpty());
        if (!c.refusal.isEmpty()) {
            ASSERT_EQ(asked.count(), 1);
            EXPECT_EQ(asked.first().at(0).toString(), c.refusal);
            EXPECT_EQ(asked.first().at(1).value<StatusKind>(), StatusKind::Busy);
        }
        wiring.stop();
    }
}

TEST_F(ShopControllerTest, PickingFollowsThePickersReportWithTheNoClickNoticeOnce) {
    shop_wiring.calibrate();
    shop_wiring.set_targets({"TFT17_Jinx"});
    EXPECT_EQ(picker.pick_list(), QSet<QString>{"TFT17_Jinx"});
    ASSERT_FALSE(shop_wiring.clicks_for_real());
    QSignalSpy withdrawn(&shop_wiring, &ShopController::notice_withdrawn);
    for (int round = 0; round < 2; ++round) {
        shop_wiring.toggle_auto_pick();
        EXPECT_EQ(shop_wiring.state(), ShopState::Picking);
        EXPECT_TRUE(shop_wiring.auto_pick_enabled());
        shop_wiring.toggle_auto_pick();
        EXPECT_EQ(shop_wiring.state(), ShopState::Watching);
    }
    EXPECT_TRUE(statuses().isEmpty());
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.first().at(0).toString(), ShopController::NO_CLICKS_NOTICE);
    // Every switch-off takes the notice back.
    ASSERT_EQ(withdrawn.count(), 2);
    EXPECT_EQ(withdrawn.first().at(0).toString(), ShopController::NO_CLICKS_NOTICE);

    // Clearing the targets stops picking and takes the marks away.
    shop_wiring.toggle_auto_pick();
    shop_wiring.overlay().update_matches({ShopMatch{0, "TFT17_Jinx", 0.9}});
    shop_wiring.clear_targets();
    EXPECT_FALSE(picker.is_pick_enabled());
    EXPECT_TRUE(picker.pick_list().isEmpty());
    EXPECT_TRUE(shop_wiring.overlay().matches().isEmpty());
}

TEST_F(ShopControllerTest, APickedHeroIsBoughtOnlyWhereClicksAreReal) {
    QSignalSpy bought(&shop_wiring, &ShopController::hero_bought);
    QSignalSpy marked(&shop_wiring, &ShopController::hero_marked);
    emit picker.hero_picked("TFT17_Jinx");
    EXPECT_EQ(marked.count(), 1);
    EXPECT_EQ(bought.count(), 0);
    picker.set_click_function([](int, int) {});
    emit picker.hero_picked("TFT17_Zed");
    ASSERT_EQ(bought.count(), 1);
    EXPECT_EQ(bought.first().at(0).toString(), "TFT17_Zed");

    // A missing calibration reported by the picker is asked for.
    emit picker.region_missing();
    EXPECT_EQ(statuses().last(), ShopController::NOT_CALIBRATED);
}

TEST_F(ShopControllerTest, KeysToggleAndTheDestructorLetsThemGo) {
    shop_wiring.calibrate();
    shop_wiring.set_targets({"TFT17_Jinx"});
    shop_wiring.bind_keys("x");
    GlobalHotkeyManagerTestPeer::dispatch(hotkeys, "x");
    EXPECT_TRUE(picker.is_pick_enabled());
    shop_wiring.rebind_auto_pick_key("x", "q");
    GlobalHotkeyManagerTestPeer::dispatch(hotkeys, "x");
    EXPECT_TRUE(picker.is_pick_enabled());
    GlobalHotkeyManagerTestPeer::dispatch(hotkeys, "q");
    EXPECT_FALSE(picker.is_pick_enabled());
    {
        ShopController other(picker, hotkeys);
        other.bind_keys("z");
    }
    GlobalHotkeyManagerTestPeer::dispatch(hotkeys, "z");  // nothing registered is left to call
    EXPECT_FALSE(picker.is_pick_enabled());
}

UnitInfo unit(const QString &name, int cost) {
    UnitInfo info;
    info.name = name;
    info.cost = cost;
    return info;
}

// The data's units reach the recognition as its name and cost tables, in the data's order.
TEST_F(ShopControllerTest, TheDatasUnitsBecomeTheNamesAndCostsOfTheRecognition) {
    const auto before = engine.hero_names();
    shop_wiring.set_hero_names(UnitMap{});  // no units change nothing
    shop_wiring.set_hero_names([] {
        UnitMap only_nameless;
        only_nameless.insert(QString(), unit(QStringLiteral("无"), 2));
        return only_nameless;
    }());  // nor units without a key
    EXPECT_EQ(engine.hero_names(), before);

    UnitMap units;
    units.insert(QStringLiteral("TFT17_Zed"), unit(QStringLiteral("劫"), 3));
    units.insert(QStringLiteral("TFT17_Lux"), unit(QString(), 0));
    units.insert(QStringLiteral("TFT17_Jinx"), unit(QStringLiteral("金克丝"), 6));
    units.insert(QStringLiteral("TFT17_Yi"), unit(QStringLiteral("易"), 1));
    shop_wiring.set_hero_names(units);
    EXPECT_EQ(
        *engine.hero_names(),
        (HeroNameTable{{"TFT17_Zed", "劫"}, {"TFT17_Lux", "TFT17_Lux"}, {"TFT17_Jinx", "金克丝"}, {"TFT17_Yi", "易"}}));
    // Only the costs a shop card can show are checked.
    EXPECT_EQ(*engine.hero_costs(), (HeroCostTable{{"TFT17_Zed", 3}, {"TFT17_Yi", 1}}));
}

}  // namespace
}  // namespace velkor
