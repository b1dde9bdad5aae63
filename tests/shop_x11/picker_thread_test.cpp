// The scanning thread over an OCR engine fed pictures: loading, failures, the fast interval and
// stopping within a sleep.

#include <algorithm>

#include <QElapsedTimer>
#include <QMutex>

#include <gtest/gtest.h>

#include "shop/fake_shop.h"
#include "support/queued_spy.h"
#include "support/temp_dir.h"
#include "velkor/core/shop/auto_picker.h"
#include "xdo.h"

namespace velkor {
namespace {

using test::FakeShop;
using test::QueuedSpy;
using test::wait_until;

// The picker's warnings and errors while it lives, from whichever thread logs them.
class PickerLog {
public:
    PickerLog() : previous_(qInstallMessageHandler(&PickerLog::handle)) {}
    ~PickerLog() { qInstallMessageHandler(previous_); }
    PickerLog(const PickerLog &) = delete;
    PickerLog &operator=(const PickerLog &) = delete;

    QStringList lines() const {
        QMutexLocker lock(&mutex());
        return stored();
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &ctx, const QString &msg) {
        if (type == QtDebugMsg || type == QtInfoMsg || QByteArray(ctx.category) != "velkor.picker") return;
        QMutexLocker lock(&mutex());
        stored() << msg;
    }
    static QMutex &mutex() {
        static QMutex m;
        return m;
    }
    static QStringList &stored() {
        static QStringList lines;
        return lines;
    }

    QtMessageHandler previous_;
};

bool any_starts_with(const QStringList &lines, const QString &prefix) {
    return std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(prefix); });
}

class PickerThread : public ::testing::Test {
protected:
    PickerThread() : engine(shop.dependencies()), picker(engine) {
        picker.set_click_function([](int, int) {});
    }
    ~PickerThread() override { picker.stop_scanning(); }

    test::TempDataDir dir;
    FakeShop shop;
    OCREngine engine;
    AutoPicker picker;
};

TEST_F(PickerThread, LoadsThenScansAndStopsWithinTheSleep) {
    engine.set_hero_names(test::test_hero_names());
    shop.show_all({"阿卡丽", "贝蕾亚", "金克丝", "卑尔维斯", "厄运小姐"});
    QueuedSpy<bool> loading(&picker, &AutoPicker::loading_changed);
    QueuedSpy<ShopMatches> matches(&picker, &AutoPicker::shop_matches_changed);
    picker.set_pick_list({"TFT17_Jinx"});
    picker.set_region_config(shop.config);
    EXPECT_TRUE(picker.isRunning());
    ASSERT_TRUE(wait_until([&] { return matches.count() >= 1; }));
    // true before the thread starts, then the thread's own true and false around the load.
    ASSERT_GE(loading.count(), 2);
    EXPECT_TRUE(loading.first());
    EXPECT_FALSE(loading.last());
    EXPECT_FALSE(picker.is_loading());
    const ShopMatches m = matches.last();
    ASSERT_EQ(m.size(), 1);
    EXPECT_EQ(m[0].slot_idx, 2);

    // Now asleep for about a second: the stop ends the thread at once.
    ASSERT_TRUE(wait_until([&] { return shop.grabs.load() >= 1; }));
    QElapsedTimer t;
    t.start();
    picker.stop_scanning();
    EXPECT_FALSE(picker.isRunning());
    EXPECT_LT(t.elapsed(), 1000);
    QCoreApplication::processEvents();  // what the ended thread sent last
    EXPECT_TRUE(matches.last().isEmpty());
}

TEST_F(PickerThread, RollKeyMakesTheLoopScanEvery200Ms) {
    engine.set_hero_names(test::test_hero_names());
    shop.show_all({"阿卡丽", "贝蕾亚", "金克丝", "卑尔维斯", "厄运小姐"});
    picker.set_region_config(shop.config);
    ASSERT_TRUE(wait_until([&] { return shop.grabs.load() >= 1; }));
    picker.notify_roll_key_pressed();
    // The sleep under way is not cut short; then about five scans a second.
    ASSERT_TRUE(wait_until([&] { return shop.grabs.load() >= 2; }, 1500));
    const int from = shop.grabs.load();
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(wait_until([&] { return shop.grabs.load() >= from + 3; }, 1000));
    EXPECT_LT(t.elapsed(), 900);
}

TEST_F(PickerThread, LoadFailureEndsTheThreadAndSwitchesAutoPickOff) {
    // No names handed over and a broken name file: the load fails.
    test::write_test_file(dir.config().raw_data_dir + "/entity_units.json", "{broken");
    PickerLog log;
    QueuedSpy<bool> enabled(&picker, &AutoPicker::pick_enabled_changed);
    QueuedSpy<bool> loading(&picker, &AutoPicker::loading_changed);
    picker.set_region_config(shop.config);
    picker.start_picking();  // accepted while loading; waits
    ASSERT_TRUE(wait_until([&] { return !picker.isRunning() && loading.count() >= 3; }));
    ASSERT_TRUE(wait_until([&] { return any_starts_with(log.lines(), "❌ OCR 加载失败: "); }));
    EXPECT_FALSE(picker.is_pick_enabled());
    QCoreApplication::processEvents();
    ASSERT_GE(enabled.count(), 1);
    EXPECT_FALSE(enabled.last());
    EXPECT_FALSE(picker.is_loading());
    EXPECT_GT(log.lines().last().size(), QString("❌ OCR 加载失败: ").size()) << "with the reason";

    // The next ensure_scanning tries again, and succeeds once the file is good.
    test::write_test_file(dir.config().raw_data_dir + "/entity_units.json", R"({"TFT17_Akali": {"name": "阿卡丽"}})");
    picker.set_region_config(shop.config);
    ASSERT_TRUE(wait_until([&] { return engine.is_loaded(); }));
}

TEST_F(PickerThread, ScanFailureEndsTheThreadAndKeepsAutoPick) {
    engine.set_hero_names(test::test_hero_names());
    shop.fail_capture = true;
    PickerLog log;
    QueuedSpy<bool> enabled(&picker, &AutoPicker::pick_enabled_changed);
    picker.set_region_config(shop.config);
    picker.start_picking();
    ASSERT_TRUE(wait_until([&] {
        return !picker.isRunning() && any_starts_with(log.lines(), "商店识别循环异常: 截图失败：测试桌面不可用 (");
    }));
    EXPECT_TRUE(picker.is_pick_enabled());
    QCoreApplication::processEvents();
    ASSERT_GE(enabled.count(), 1);
    EXPECT_TRUE(enabled.last());

    shop.fail_capture = false;
    picker.set_region_config(shop.config);  // starts a new run of the same thread
    EXPECT_TRUE(picker.isRunning());
    ASSERT_TRUE(wait_until([&] { return shop.grabs.load() >= 1; }));
}

}  // namespace
}  // namespace velkor
