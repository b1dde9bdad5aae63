// The bot control panel of the main window on the offscreen platform: the control row, the
// status line, the auto-pick switch, the picker's feedback, calibration and the settings flow.
#include <QComboBox>
#include <QDir>
#include <QDialogButtonBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolTip>
#include <QHelpEvent>
#include <QApplication>

#include <gtest/gtest.h>

#include "modal_helpers.h"
#include "shop/hotkey_manager_test_peer.h"
#include "shop/auto_picker_test_peer.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "velkor/ui/app_controller.h"
#include "velkor/ui/shell/login_dialog.h"
#include "velkor/ui/pick/pick_area.h"
#include "velkor/core/shop/auto_picker.h"
#include "velkor/core/community/community_client.h"
#include "velkor/core/shop/global_hotkey_manager.h"
#include "velkor/ui/main_window/main_window.h"
#include "velkor/ui/main_window/bot_panel.h"
#include "velkor/ui/shell/settings_dialog.h"
#include "velkor/ui/shell/title_bar.h"
#include "velkor/ui/widgets/app_logo_badge.h"
#include "velkor/ui/widgets/notice_bubble.h"
#include "velkor/ui/pick/target_slot.h"
#include "support/main_window_peer.h"

using namespace velkor;
using velkor::test::catch_message_box;
using velkor::test::TempDataDir;
using velkor::test::TestServer;
using velkor::test::when_modal;

namespace {

// The text that the status line and the calibration hint both show while the shop has no regions.
const QString NOT_CALIBRATED = "请先在设置中标定商店区域";

// Each test builds its own MainWindow through open or open_calibrated. The window uses a
// CommunityClient pointed at the local TestServer, with files in a temporary data folder.
class BotPanelTest : public ::testing::Test {
protected:
    TempDataDir dir;
    TestServer server;
    std::unique_ptr<CommunityClient> community;
    // Declared after `community`, so it is destroyed first; the window is given a raw pointer to
    // that client.
    std::unique_ptr<MainWindow> window;

    void SetUp() override {
        // The picker is process-wide: start every test without regions or auto-pick.
        AutoPicker::instance().stop_scanning();
        AutoPicker::instance().set_region_config(std::nullopt);
    }
    // The window is closed before it is destroyed, while its client still exists.
    void TearDown() override {
        if (window) window->close();
        window.reset();
    }
    // Settings are written and read as raw bytes, so tests can prove a file was not rewritten.
    void write_settings(const QByteArray &json) { velkor::test::write_test_file(dir.config().settings_path, json); }
    QByteArray settings_bytes() const { return velkor::test::read_test_file(dir.config().settings_path); }
    // Each call builds a new client and window and shows the window. The returned reference points
    // into `window`.
    MainWindow &open() {
        community =
            std::make_unique<CommunityClient>(QString::fromStdString(server.base_url()), dir.config().session_path);
        window = std::make_unique<MainWindow>(community.get());
        window->show();
        return *window;
    }
    MainWindow &open_calibrated() {
        MainWindow &w = open();
        // On the offscreen platform this applies ShopController::offscreen_region_config without
        // storing it.
        w.shop().calibrate();  // the offscreen configuration
        return w;
    }
    // targets() gives a copy, so the list is edited locally and written back. The added hero has
    // only its key set.
    static void add_target(MainWindow &w, const QString &key) {
        PickList targets = w.targets();
        Hero hero;
        hero.key = key;
        targets.add(hero);
        w.set_targets(targets);
    }
    // True only when the label and the dot are both visible and the label holds exactly `text`.
    bool status_shown(const QString &text) const {
        return window->widgets().bot_panel->status_line()->label()->isVisible() &&
               window->widgets().bot_panel->status_line()->dot()->isVisible() &&
               window->widgets().bot_panel->status_line()->label()->text() == text;
    }
    // All three conditions must hold, so a hidden label still holding an old text fails.
    bool status_hidden() const {
        return !window->widgets().bot_panel->status_line()->label()->isVisible() &&
               !window->widgets().bot_panel->status_line()->dot()->isVisible() &&
               window->widgets().bot_panel->status_line()->label()->text().isEmpty();
    }
    // Runs the settings dialog from the title bar's button with `act` applied to it.
    void run_settings(std::function<void(SettingsDialog *)> act) {
        // The handler is registered before the click that opens the modal dialog.
        when_modal<SettingsDialog>(std::move(act));
        window->widgets().title_bar->settings->click();
    }
};

TEST_F(BotPanelTest, ControlRowHoldsItsWidgetsInOrder) {
    MainWindow &w = open();
    EXPECT_EQ(w.widgets().bot_panel->objectName(), "ocrPanel");
    auto *panel_layout = w.widgets().bot_panel->layout();
    EXPECT_EQ(panel_layout->contentsMargins(), QMargins(12, 10, 12, 10));
    EXPECT_EQ(panel_layout->spacing(), 8);
    // Item 0 of the panel layout is the control row; item 1 is the calibration hint.
    auto *row = qobject_cast<QHBoxLayout *>(panel_layout->itemAt(0)->layout());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->spacing(), 7);

    std::vector<QWidget *> order;
    for (int i = 0; i < row->count(); ++i) order.push_back(row->itemAt(i)->widget());
    const std::vector<QWidget *> expected{w.widgets().bot_panel->auto_pick_switch(),
                                          w.widgets().bot_panel->status_line(),
                                          nullptr /* stretch */,
                                          w.widgets().bot_panel->lineup_code(),
                                          w.widgets().bot_panel->import_code(),
                                          w.widgets().bot_panel->save_button(),
                                          w.widgets().bot_panel->delete_lineup_button(),
                                          w.widgets().bot_panel->clear_button()};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(row->stretch(1), 1);
    EXPECT_EQ(row->stretch(2), 1);
    // Stretch 1 on the status line, the stretch and the code field splits spare width equally
    // among them.
    EXPECT_EQ(row->stretch(3), 1);

    struct Widget {
        QWidget *widget;
        const char *name, *text, *tooltip;
        int fixed_width;  // 0: not fixed
        bool visible;
    };
    // Expected object name, text, tool tip, fixed width and visibility of each control. The delete
    // button is the only one hidden in a fresh window.
    for (const Widget &c :
         {Widget{w.widgets().bot_panel->auto_pick_switch(), "hotkeyHint", "自动拿牌X：关", "按 X 键开启/关闭自动拿牌",
                 0, true},
          Widget{w.widgets().bot_panel->import_code(), "ocrButton", "导入码", "", 64, true},
          Widget{w.widgets().bot_panel->save_button(), "variantButton", "保存", "把当前拿牌区保存为我的阵容", 58, true},
          Widget{w.widgets().bot_panel->delete_lineup_button(), "deleteLineupButton", "删除", "删除当前选中的自存阵容",
                 58, false},
          Widget{w.widgets().bot_panel->clear_button(), "ocrButton", "清除", "", 54, true}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.widget->objectName(), c.name);
        // The expected texts are UTF-8 literals, converted with fromUtf8 before comparing.
        EXPECT_EQ(static_cast<QPushButton *>(c.widget)->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(c.widget->toolTip(), QString::fromUtf8(c.tooltip));
        // A zero width skips the fixed-size check, so the switch's width goes untested.
        if (c.fixed_width) {
            EXPECT_EQ(c.widget->minimumWidth(), c.fixed_width);
            EXPECT_EQ(c.widget->maximumWidth(), c.fixed_width);
        }
        EXPECT_EQ(c.widget->isVisible(), c.visible);
    }
    EXPECT_EQ(w.widgets().bot_panel->auto_pick_switch()->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(w.widgets().bot_panel->status_line()->dot()->objectName(), "statusDot");
    EXPECT_EQ(w.widgets().bot_panel->status_line()->dot()->minimumSize(), QSize(6, 6));
    // The dot is fixed at 6 by 6.
    EXPECT_EQ(w.widgets().bot_panel->status_line()->dot()->maximumSize(), QSize(6, 6));
    EXPECT_EQ(w.widgets().bot_panel->status_line()->label()->objectName(), "ocrStatus");
    EXPECT_EQ(w.widgets().bot_panel->status_line()->label()->maximumWidth(), 135);
    // The Ignored horizontal policy lets the label shrink below its text, up to the 135 px cap.
    EXPECT_EQ(w.widgets().bot_panel->status_line()->label()->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    EXPECT_EQ(w.widgets().bot_panel->status_line()->label()->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(w.widgets().bot_panel->lineup_code()->objectName(), "lineupCode");
    EXPECT_EQ(w.widgets().bot_panel->lineup_code()->placeholderText(), "粘贴阵容码");
    EXPECT_EQ(w.widgets().bot_panel->lineup_code()->minimumWidth(), 116);
    EXPECT_EQ(w.widgets().bot_panel->lineup_code()->maximumWidth(), 165);
    EXPECT_EQ(w.widgets().bot_panel->lineup_code()->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
}

TEST_F(BotPanelTest, StatusLineRules) {
    MainWindow &w = open_calibrated();
    struct Case {
        const char *text;
        StatusKind kind;
        bool shown;
    };
    // Empty text hides the line, and so do both saved-lineup texts, with the full-width and the
    // ASCII colon. Markup is shown as given.
    for (const Case &c :
         {Case{"导入成功", StatusKind::Ready, true}, Case{"请先设置拿牌英雄", StatusKind::Busy, true},
          Case{"<b>not bold</b>", StatusKind::Idle, true}, Case{"", StatusKind::Busy, false},
          Case{"已保存：我的阵容", StatusKind::Ready, false}, Case{"已保存:我的阵容", StatusKind::Ready, false}}) {
        SCOPED_TRACE(c.text);
        // A Busy text set first lets each hidden case prove the new call also cleared an earlier
        // text.
        peer(w).set_ocr_status("之前", StatusKind::Busy);
        peer(w).set_ocr_status(QString::fromUtf8(c.text), c.kind);
        if (c.shown) {
            EXPECT_TRUE(status_shown(QString::fromUtf8(c.text)));
            // The dot's kind property carries the StatusKind's name.
            EXPECT_EQ(w.widgets().bot_panel->status_line()->dot()->property("kind").toString(),
                      status_kind_name(c.kind));
        } else {
            EXPECT_TRUE(status_hidden());
        }
    }
    EXPECT_EQ(w.widgets().bot_panel->status_line()->label()->textFormat(), Qt::PlainText);
    peer(w).set_ocr_status("默认");
    // A status set without a kind is idle.
    EXPECT_EQ(w.widgets().bot_panel->status_line()->dot()->property("kind").toString(), "idle");
    peer(w).clear_ocr_status();
    EXPECT_TRUE(status_hidden());
}

// With the label capped at 135 px, text() keeps the whole reason and shown_text is a prefix ending
// in an ellipsis.
TEST_F(BotPanelTest, ALongStatusEndsWithAnEllipsisAndShowsWholeAsItsToolTip) {
    MainWindow &w = open_calibrated();
    const QString reason = QStringLiteral("点赞失败：无法连接社区服务，请检查网络后重试");
    peer(w).set_ocr_status(reason, StatusKind::Busy);
    // Lets the layout give the label its width before elision is checked.
    QApplication::processEvents();
    ASSERT_LE(w.widgets().bot_panel->status_line()->label()->width(), 135);
    EXPECT_EQ(w.widgets().bot_panel->status_line()->label()->text(), reason);
    EXPECT_TRUE(w.widgets().bot_panel->status_line()->label()->is_elided());
    EXPECT_TRUE(w.widgets().bot_panel->status_line()->label()->shown_text().endsWith(QStringLiteral("…")))
        << w.widgets().bot_panel->status_line()->label()->shown_text().toStdString();
    // chopped(1) drops the ellipsis, so the rest must be the reason's beginning.
    EXPECT_TRUE(reason.startsWith(w.widgets().bot_panel->status_line()->label()->shown_text().chopped(1)));
    // The tool tip of a cut text is the whole text; a short text needs none.
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5),
                    w.widgets().bot_panel->status_line()->label()->mapToGlobal(QPoint(5, 5)));
    // Sending a ToolTip help event makes the label show its tool tip without hovering.
    QApplication::sendEvent(w.widgets().bot_panel->status_line()->label(), &help);
    EXPECT_EQ(QToolTip::text(), reason);
    peer(w).set_ocr_status(QStringLiteral("导入成功"), StatusKind::Ready);
    EXPECT_FALSE(w.widgets().bot_panel->status_line()->label()->is_elided());
    // A short text is shown whole and unelided.
    EXPECT_EQ(w.widgets().bot_panel->status_line()->label()->shown_text(), QStringLiteral("导入成功"));
}

TEST_F(BotPanelTest, WithoutCalibrationTheStatusAsksForIt) {
    MainWindow &w = open();
    EXPECT_FALSE(w.shop().region_ready());
    EXPECT_TRUE(status_shown(NOT_CALIBRATED));
    // At start the missing calibration is shown with the busy kind.
    EXPECT_EQ(w.widgets().bot_panel->status_line()->dot()->property("kind").toString(), "busy");
}

TEST_F(BotPanelTest, TheCalibrationHintStaysUntilACalibrationStartedFromItEnds) {
    MainWindow &w = open();
    BotPanel *panel = w.widgets().bot_panel;
    // Under the control row, above the pick area.
    EXPECT_EQ(panel->layout()->itemAt(1)->widget(), panel->calibration_hint());
    EXPECT_TRUE(panel->calibration_hint()->isVisible());
    auto *text = panel->calibration_hint()->findChild<QLabel *>("calibrationHintText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), NOT_CALIBRATED);
    EXPECT_EQ(panel->calibrate_button()->text(), "标定商店区域");
    // The calibrate button comes first among the hint's actions.
    EXPECT_EQ(panel->calibration_actions()->indexOf(panel->calibrate_button()), 0);

    // The data import replaces the status line's words; the hint stays.
    peer(w).set_ocr_status(QStringLiteral("已导入阵容码：8 个英雄"), StatusKind::Ready);
    QApplication::processEvents();
    EXPECT_TRUE(panel->calibration_hint()->isVisible());
    // The window's height with the hint shown, compared after the hint goes.
    const int height_with_hint = w.height();

    QTest::mouseClick(panel->calibrate_button(), Qt::LeftButton);
    // Calibration ends later than the click, so the test waits up to 2 s for the regions.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.shop().region_ready(); }, 2000));
    EXPECT_FALSE(panel->calibration_hint()->isVisible());
    QTest::qWait(80);  // the height follows the content
    // The hidden hint makes the window shorter.
    EXPECT_LT(w.height(), height_with_hint);
}

// The hint's second entry finds the shop by itself; a calibration it ends takes the hint away too.
TEST_F(BotPanelTest, TheCalibrationHintsAutomaticEntryCalibratesToo) {
    MainWindow &w = open();
    BotPanel *panel = w.widgets().bot_panel;
    ASSERT_TRUE(panel->calibration_hint()->isVisible());
    EXPECT_EQ(panel->auto_calibrate_button()->text(), "自动识别商店");
    // The automatic entry is the second action.
    EXPECT_EQ(panel->calibration_actions()->indexOf(panel->auto_calibrate_button()), 1);
    QTest::mouseClick(panel->auto_calibrate_button(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.shop().region_ready(); }, 2000));
    EXPECT_FALSE(panel->calibration_hint()->isVisible());
}

TEST_F(BotPanelTest, ErrorsAndImportResultsTooLongForTheLineShowWholeOverThePickArea) {
    MainWindow &w = open_calibrated();
    QApplication::processEvents();
    NoticeBubble *notice = w.widgets().bot_panel->notice();
    // As a child of the pick area, the notice is drawn over it.
    EXPECT_EQ(notice->parentWidget(), w.widgets().bot_panel->pick_area());
    EXPECT_EQ(notice->textFormat(), Qt::PlainText);
    // Mouse events pass through the notice to the pick area beneath.
    EXPECT_TRUE(notice->testAttribute(Qt::WA_TransparentForMouseEvents));
    struct Case {
        QString text;
        StatusKind kind;
        bool noticed;
    };
    // Long Busy and Ready texts get the notice. A short Ready text fits the line, and a long Idle
    // text is not repeated.
    const Case cases[] = {
        {QStringLiteral("点赞失败：无法连接社区服务，请检查网络后重试"), StatusKind::Busy, true},
        {QStringLiteral("已导入阵容码：8 个英雄，跳过 2 个 <b>x</b>"), StatusKind::Ready, true},
        {QStringLiteral("导入成功"), StatusKind::Ready, false},  // fits the line
        {QStringLiteral("一条很长很长的普通状态说明文字，没有必要另外提示"), StatusKind::Idle, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // An empty Idle notice leaves the bubble hidden before each case.
        notice->show_notice({}, StatusKind::Idle);
        peer(w).set_ocr_status(c.text, c.kind);
        EXPECT_TRUE(status_shown(c.text));  // the line keeps its message and its width
        EXPECT_LE(w.widgets().bot_panel->status_line()->label()->width(), 135);
        EXPECT_EQ(notice->isVisible(), c.noticed);
        if (!c.noticed) continue;
        EXPECT_EQ(notice->text(), c.text);
        EXPECT_EQ(notice->property("kind").toString(), status_kind_name(c.kind));
        EXPECT_TRUE(notice->hide_timer().isActive());
        // The time a notice stays depends on its text, through shown_ms.
        EXPECT_EQ(notice->hide_timer().interval(), NoticeBubble::shown_ms(c.text));
        // Tall enough for the wrapped text at its width.
        EXPECT_GE(notice->height(), notice->heightForWidth(notice->width()));
        // Lies wholly inside the pick area.
        EXPECT_TRUE(w.widgets().bot_panel->pick_area()->rect().contains(notice->geometry()));
    }
}

TEST_F(BotPanelTest, TheNoClickNoticeGoesWithTheSwitch) {
    const QString no_clicks = QStringLiteral("本系统只标记目标英雄，不会自动点击购买");
    MainWindow &w = open_calibrated();
    // Emitting the picker's signal directly, as the picker does when it switches on.
    emit w.shop().picker().pick_enabled_changed(true);
    EXPECT_TRUE(status_shown(no_clicks));
    QApplication::processEvents();
    // Shown whole over the pick area too, where the line cuts it.
    const bool cut = w.widgets().bot_panel->status_line()->label()->is_elided();
    EXPECT_EQ(w.widgets().bot_panel->notice()->isVisible(), cut);
    emit w.shop().picker().pick_enabled_changed(false);
    // Switching off removes both the line's text and the notice.
    EXPECT_TRUE(status_hidden());
    EXPECT_FALSE(w.widgets().bot_panel->notice()->isVisible());
}

TEST_F(BotPanelTest, StoredRegionsAreAppliedAtStart) {
    // The offscreen regions are stored before the window opens, so it loads them at start.
    ShopController::offscreen_region_config().save();
    MainWindow &w = open();
    EXPECT_TRUE(w.shop().region_ready());
    EXPECT_TRUE(status_hidden());
    // The loaded regions equal the stored ones.
    EXPECT_EQ(w.shop().region_config(), ShopController::offscreen_region_config());
}

TEST_F(BotPanelTest, ARollKeyAsHotkeyFallsBackToXWithoutRewritingTheFile) {
    write_settings(R"({"auto_pick_hotkey": "D", "window_opacity": 90})");
    // The bytes before the window opens; compared after, they prove the fallback to X was not
    // written back.
    const QByteArray before = settings_bytes();
    MainWindow &w = open_calibrated();
    EXPECT_EQ(w.widgets().bot_panel->auto_pick_switch()->text(), "自动拿牌X：关");
    EXPECT_EQ(w.settings().auto_pick_hotkey(), "X");
    EXPECT_EQ(settings_bytes(), before);
    // "x" toggles; "d" only reports the reroll.
    add_target(w, "TFT17_Jinx");
    GlobalHotkeyManagerTestPeer::dispatch(w.shop().hotkeys(), "d");
    EXPECT_FALSE(w.shop().auto_pick_enabled());
    // The reroll report shows as the picker polling at its fast interval.
    EXPECT_DOUBLE_EQ(AutoPickerTestPeer::current_poll_interval(w.shop().picker()), picker_timing().fast_poll_interval);
    GlobalHotkeyManagerTestPeer::dispatch(w.shop().hotkeys(), "x");
    EXPECT_TRUE(w.shop().auto_pick_enabled());
}

TEST_F(BotPanelTest, KeysTypedIntoATextFieldOfTheWindowAreText) {
    MainWindow &w = open_calibrated();
    add_target(w, "TFT17_Jinx");
    w.activateWindow();
    // Focus only lands once the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.widgets().bot_panel->lineup_code()->setFocus();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QApplication::focusWidget() == w.widgets().bot_panel->lineup_code(); }, 2000));
    // The keys are sent while the code field has focus; none of them may toggle auto-pick.
    for (const char *key : {"x", "d", "x"}) GlobalHotkeyManagerTestPeer::dispatch(w.shop().hotkeys(), key);
    EXPECT_FALSE(w.shop().auto_pick_enabled());

    // With the focus on a button the key is a command again.
    w.widgets().bot_panel->clear_button()->setFocus();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QApplication::focusWidget() == w.widgets().bot_panel->clear_button(); }, 2000));
    GlobalHotkeyManagerTestPeer::dispatch(w.shop().hotkeys(), "x");
    EXPECT_TRUE(w.shop().auto_pick_enabled());
}

TEST_F(BotPanelTest, TheSwitchFollowsWhatThePickerReports) {
    MainWindow &w = open_calibrated();
    add_target(w, "TFT17_Jinx");
    // With regions and a target, the hotkey switches auto-pick on.
    GlobalHotkeyManagerTestPeer::dispatch(w.shop().hotkeys(), "x");
    EXPECT_TRUE(w.shop().auto_pick_enabled());
    EXPECT_TRUE(w.shop().picker().is_pick_enabled());
    EXPECT_EQ(w.widgets().bot_panel->auto_pick_switch()->text(), "自动拿牌X：开");
    // The switch's active property follows the picker.
    EXPECT_TRUE(w.widgets().bot_panel->auto_pick_switch()->property("active").toBool());

    w.widgets().bot_panel->auto_pick_switch()->click();
    EXPECT_FALSE(w.shop().auto_pick_enabled());
    EXPECT_EQ(w.widgets().bot_panel->auto_pick_switch()->text(), "自动拿牌X：关");
    EXPECT_FALSE(w.widgets().bot_panel->auto_pick_switch()->property("active").toBool());

    // The picker refuses (it has no regions although the window thinks it has): the switch stays
    // off and the status asks for a calibration.
    w.shop().picker().set_region_config(std::nullopt);
    // Cleared first, so the status checked below comes from this refusal.
    peer(w).clear_ocr_status();
    w.widgets().bot_panel->auto_pick_switch()->click();
    EXPECT_FALSE(w.shop().auto_pick_enabled());
    EXPECT_EQ(w.widgets().bot_panel->auto_pick_switch()->text(), "自动拿牌X：关");
    EXPECT_TRUE(status_shown(NOT_CALIBRATED));
}

TEST_F(BotPanelTest, ClearSwitchesAutoPickOffAndAsksForTargets) {
    MainWindow &w = open_calibrated();
    add_target(w, "TFT17_Jinx");
    w.widgets().bot_panel->auto_pick_switch()->click();
    ASSERT_TRUE(w.shop().auto_pick_enabled());
    // Clearing empties the targets, so auto-pick goes off and the status asks for heroes.
    w.widgets().bot_panel->clear_button()->click();
    EXPECT_FALSE(w.shop().auto_pick_enabled());
    EXPECT_FALSE(w.shop().picker().is_pick_enabled());
    EXPECT_EQ(w.widgets().bot_panel->auto_pick_switch()->text(), "自动拿牌X：关");
    EXPECT_TRUE(status_shown("请先设置拿牌英雄"));
}

TEST_F(BotPanelTest, TogglingIsRefusedWithoutRegionsOrTargets) {
    MainWindow &w = open();
    add_target(w, "TFT17_Jinx");
    peer(w).clear_ocr_status();
    // Regions are missing, so the switch click is refused first for them.
    w.widgets().bot_panel->auto_pick_switch()->click();
    EXPECT_FALSE(w.shop().picker().is_pick_enabled());
    EXPECT_TRUE(status_shown(NOT_CALIBRATED));

    // Regions are present now but the targets are empty, so the refusal names the targets and uses
    // the busy dot.
    w.set_targets(PickList());
    w.shop().calibrate();
    w.widgets().bot_panel->auto_pick_switch()->click();
    EXPECT_FALSE(w.shop().picker().is_pick_enabled());
    EXPECT_TRUE(status_shown("请先设置拿牌英雄"));
    EXPECT_EQ(w.widgets().bot_panel->status_line()->dot()->property("kind").toString(), "busy");
}

TEST_F(BotPanelTest, PickerFeedback) {
    MainWindow &w = open_calibrated();
    // The picker's report of a missing calibration replaces whatever the status line showed.
    peer(w).set_ocr_status("原来的", StatusKind::Ready);
    // The missing-regions report replaces a Ready text.
    emit w.shop().picker().region_missing();
    EXPECT_TRUE(status_shown(NOT_CALIBRATED));
    EXPECT_EQ(w.widgets().bot_panel->status_line()->dot()->property("kind").toString(), "busy");
    emit w.shop().picker().loading_changed(true);
    // While loading, the switch is disabled but stays visible.
    EXPECT_FALSE(w.widgets().bot_panel->auto_pick_switch()->isEnabled());
    EXPECT_TRUE(w.widgets().bot_panel->auto_pick_switch()->isVisible());
    emit w.shop().picker().loading_changed(false);
    EXPECT_TRUE(w.widgets().bot_panel->auto_pick_switch()->isEnabled());
    emit w.shop().picker().hero_picked("TFT17_Jinx");
    // A pick clears the earlier message.
    EXPECT_TRUE(status_hidden());
}

TEST_F(BotPanelTest, WhereBuysOnlyMarkTheSwitchSaysSoOnceAndRealBuysAreRecorded) {
    const QString no_clicks = QStringLiteral("本系统只标记目标英雄，不会自动点击购买");
    MainWindow &w = open_calibrated();
    // Precondition: the picker only marks heroes here.
    ASSERT_FALSE(w.shop().picker().clicks_for_real());
    emit w.shop().picker().pick_enabled_changed(true);
    EXPECT_TRUE(status_shown(no_clicks));
    // The title bar's auto-pick mark follows the switch.
    EXPECT_TRUE(w.widgets().title_bar->auto_pick_mark->property("active").toBool());
    emit w.shop().picker().hero_picked("TFT17_Jinx");
    // A pick does not remove the no-click notice, since nothing was bought.
    EXPECT_TRUE(status_shown(no_clicks)) << "nothing was bought";
    peer(w).set_ocr_status(QStringLiteral("阵容码已复制"), StatusKind::Ready);
    emit w.shop().picker().hero_picked("TFT17_Jinx");
    EXPECT_TRUE(status_hidden()) << "a message that replaced the notice goes like any other";
    emit w.shop().picker().pick_enabled_changed(false);
    EXPECT_FALSE(w.widgets().title_bar->auto_pick_mark->property("active").toBool());
    peer(w).clear_ocr_status();
    // Switching on again does not repeat the notice.
    emit w.shop().picker().pick_enabled_changed(true);
    EXPECT_TRUE(status_hidden()) << "said once";
    emit w.shop().picker().pick_enabled_changed(false);

    // With clicks (Windows, here a click function): each buy leaves a record with the hero's name.
    w.shop().picker().set_click_function([](int, int) {});
    emit w.shop().picker().hero_picked("TFT17_Jinx");
    w.shop().picker().set_click_function(nullptr);
    // No hero data is loaded, so the record names the hero by its key.
    EXPECT_TRUE(status_shown(QStringLiteral("已购买 TFT17_Jinx")));  // no data loaded: the key
    EXPECT_EQ(w.widgets().bot_panel->status_line()->dot()->property("kind").toString(), "ready");
}

TEST_F(BotPanelTest, PreviewWithoutCalibrationAsksForIt) {
    MainWindow &w = open();
    peer(w).clear_ocr_status();
    // Previewing without regions asks for a calibration.
    w.shop().preview();
    EXPECT_TRUE(status_shown(NOT_CALIBRATED));
    w.shop().calibrate();
    peer(w).set_ocr_status("x", StatusKind::Busy);
    w.shop().preview();
    // With regions, a preview clears the previous status.
    EXPECT_TRUE(status_hidden());
}

TEST_F(BotPanelTest, OffscreenCalibrationIsAppliedButNotStored) {
    MainWindow &w = open();
    w.shop().calibrate();
    EXPECT_TRUE(w.shop().region_ready());
    EXPECT_TRUE(status_hidden());
    // Nothing is written to the region file.
    EXPECT_FALSE(QFile::exists(dir.config().region_config_path));
    const RegionConfig c = ShopController::offscreen_region_config();
    EXPECT_EQ(c.screen_name, "offscreen");
    // The offscreen screen is 640 by 360.
    EXPECT_EQ(c.screen_rect, (RegionConfig::Values{0, 0, 640, 360}));
    ASSERT_EQ(c.ocr_rects.size(), 5u);
    EXPECT_EQ(c.ocr_rects[4], (RegionConfig::Values{290, 10, 52, 16}));
    EXPECT_EQ(c.slot_points[4], (RegionConfig::Values{316, 70}));
    // Relative values are pixels over the screen size: rect 2 has x 150, so 150/640, and slot 1
    // has y 70, so 70/360.
    EXPECT_DOUBLE_EQ(c.ocr_rects_relative[2][0], 150.0 / 640);
    EXPECT_DOUBLE_EQ(c.slot_points_relative[1][1], 70.0 / 360);
    // Resolving against the same 640 by 360 rect gives slot 3 at (246, 70).
    EXPECT_EQ(c.resolved_slot_points_for_target(QRect(0, 0, 640, 360))[3], QPoint(246, 70));
}

// --- The settings flow ---------------------------------------------------------------------------

TEST_F(BotPanelTest, CancellingAfterMovingTheSliderRestoresTheStoredOpacity) {
    write_settings(R"({"window_opacity": 80})");
    MainWindow &w = open();
    double previewed = 0;
    run_settings([&](SettingsDialog *d) {
        // Moving the slider previews the opacity at once, 35 giving 0.35.
        d->opacity_slider->setValue(35);
        previewed = w.windowOpacity();
        d->button_box->button(QDialogButtonBox::Cancel)->click();
    });
    EXPECT_NEAR(previewed, 0.35, 0.01);
    // Cancel brings back the stored 80, i.e. 0.80.
    EXPECT_NEAR(w.windowOpacity(), 0.80, 0.01);
}

TEST_F(BotPanelTest, RestoreDefaultsThenCancelChangesNoStoredSetting) {
    write_settings(R"({"auto_pick_hotkey": "Q", "window_width": 760, "window_opacity": 50})");
    const QByteArray before = settings_bytes();
    MainWindow &w = open();
    run_settings([](SettingsDialog *d) {
        // Restoring defaults only fills the dialog; Cancel discards it.
        d->button_box->button(QDialogButtonBox::RestoreDefaults)->click();
        d->button_box->button(QDialogButtonBox::Cancel)->click();
    });
    EXPECT_EQ(settings_bytes(), before);
    // The window keeps the stored hotkey, width and opacity.
    EXPECT_EQ(w.settings(), AppSettings("Q", 1.0, 760, 50));
    EXPECT_NEAR(w.windowOpacity(), 0.50, 0.01);
    EXPECT_EQ(w.width(), 760);
}

TEST_F(BotPanelTest, SavingAppliesHotkeyOpacityAndWidth) {
    MainWindow &w = open_calibrated();
    add_target(w, "TFT17_Jinx");
    // Waits for the failed data load to finish.
    QTest::qWait(80);
    peer(w).adjust_size();  // after the failed data load has written the footer
    const int panel_before = w.widgets().bot_panel->height();
    run_settings([](SettingsDialog *d) {
        QTest::keyClick(d->hotkey_edit, Qt::Key_Q);
        d->width_combo->setCurrentIndex(d->width_combo->findData(760));
        d->opacity_slider->setValue(70);
        d->button_box->button(QDialogButtonBox::Save)->click();
    });
    EXPECT_EQ(w.settings(), AppSettings("Q", 1.0, 760, 70));
    // Reloading the file gives the settings the window now holds.
    EXPECT_EQ(SettingsStore(dir.config().settings_path).load(), w.settings());
    EXPECT_EQ(w.widgets().bot_panel->auto_pick_switch()->text(), "自动拿牌Q：关");
    EXPECT_EQ(w.widgets().bot_panel->auto_pick_switch()->toolTip(), "按 Q 键开启/关闭自动拿牌");
    EXPECT_NEAR(w.windowOpacity(), 0.70, 0.01);
    EXPECT_EQ(w.width(), 760);
    // At width 760 a slot is 96 px wide.
    EXPECT_EQ(w.widgets().bot_panel->pick_area()->target_slots()[0]->width(), 96);
    EXPECT_EQ(w.widgets().bot_panel->pick_area()->logo()->width(), 196);
    // The layouts settle over a few event-loop turns, more of them on a busy machine.
    const int panel_after = panel_before + 2 * (96 - 83);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.widgets().bot_panel->height() == panel_after; }, 3000))
        << "the target row grows with the slots: " << w.widgets().bot_panel->height() << " px, not " << panel_after;

    // The new key toggles at once, the old one no longer does.
    GlobalHotkeyManagerTestPeer::dispatch(w.shop().hotkeys(), "x");
    // The old key X no longer toggles.
    EXPECT_FALSE(w.shop().auto_pick_enabled());
    GlobalHotkeyManagerTestPeer::dispatch(w.shop().hotkeys(), "q");
    EXPECT_TRUE(w.shop().auto_pick_enabled());
}

TEST_F(BotPanelTest, ASettingsFileThatCannotBeWrittenShowsTheErrorAndAppliesNothing) {
    write_settings(R"({"window_opacity": 90})");
    MainWindow &w = open();
    // A folder where the temporary file would go makes the write fail.
    QDir().mkpath(dir.config().settings_path + ".tmp");
    std::shared_ptr<velkor::test::MessageBoxSeen> box;
    run_settings([&](SettingsDialog *d) {
        d->width_combo->setCurrentIndex(d->width_combo->findData(560));
        d->opacity_slider->setValue(40);
        QTest::keyClick(d->hotkey_edit, Qt::Key_Z);
        // Armed inside the dialog handler, before the Save click opens the modal error box.
        box = catch_message_box();
        d->button_box->button(QDialogButtonBox::Save)->click();
    });
    ASSERT_TRUE(box && box->seen);
    EXPECT_EQ(box->title, "保存设置失败");
    EXPECT_FALSE(box->text.isEmpty());
    // Nothing was applied: hotkey X, width 640 and opacity 90 remain.
    EXPECT_EQ(w.settings(), AppSettings("X", 1.0, 640, 90));
    EXPECT_NEAR(w.windowOpacity(), 0.90, 0.01);
    EXPECT_EQ(w.width(), 640);
    // The switch still names X.
    EXPECT_EQ(w.widgets().bot_panel->auto_pick_switch()->text(), "自动拿牌X：关");
}

TEST_F(BotPanelTest, CalibrateAndPreviewRunAfterTheDialogHasClosed) {
    MainWindow &w = open();
    // The click closes the dialog; the calibration follows later.
    run_settings([](SettingsDialog *d) { d->calibrate_button->click(); });
    EXPECT_FALSE(w.shop().region_ready()) << "not yet: 150 ms later";
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.shop().region_ready(); }, 1000));
    EXPECT_TRUE(status_hidden());

    // Preview without regions: a fresh window whose stored regions are gone.
    window->close();
    window.reset();
    MainWindow &again = open();
    // Cleared so the later status can only come from the preview.
    peer(again).clear_ocr_status();
    run_settings([](SettingsDialog *d) { d->preview_button->click(); });
    // Nothing yet while the dialog closes; the preview then reports the missing regions within 1
    // s.
    EXPECT_TRUE(status_hidden());
    EXPECT_TRUE(QTest::qWaitFor([&] { return status_shown(NOT_CALIBRATED); }, 1000));
}

TEST_F(BotPanelTest, LogoutFromTheSettingsGoesThroughTheControllerAfterTheDialogCloses) {
    velkor::test::write_test_file(dir.config().session_path, R"({"token": "t", "user": {"username": "amy"}})");
    server.set_json("GET", "/api/v1/me", R"({"user": {"username": "amy"}})");
    server.set_json("POST", "/api/v1/auth/logout", R"({})");
    CommunityClient client(QString::fromStdString(server.base_url()), dir.config().session_path);
    AppController controller(&client);
    controller.start();
    // One turn for the stored token's check to open the main window.
    QTest::qWait(10);
    QPointer<MainWindow> main = controller.main_window();
    ASSERT_NE(main, nullptr);
    // The handler is registered before the settings click opens the dialog.
    when_modal<SettingsDialog>([](SettingsDialog *d) { d->logout_button->click(); });
    main->widgets().title_bar->settings->click();
    // The controller deletes the main window once the dialog has closed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return main.isNull(); }, 1000));
    ASSERT_NE(controller.login_dialog(), nullptr);
    EXPECT_TRUE(controller.login_dialog()->isVisible());
    // Exactly one logout request.
    EXPECT_EQ(server.count("/api/v1/auth/logout"), 1u);
    // This fixture's TearDown does not reset quitOnLastWindowClosed, so the test turns it back on
    // itself after the login dialog turned it off.
    QApplication::setQuitOnLastWindowClosed(true);
}

}  // namespace
