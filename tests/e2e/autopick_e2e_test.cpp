// Auto-pick from the window, end to end in the real program: the local service publishes the
// sample comps, a stored login opens the main window, a stored calibration lies over a picture
// of the shop on the screen. The first comp fills the pick area, the overlay marks the two shop
// slots that show its heroes, the auto-pick key switches buying on, "清除" switches it off and
// removes the markers, and a wider window from the settings dialog grows the target slots.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "shop/shop_indicator_overlay_test_peer.h"
#include "e2e/desktop.h"
#include "shop_picture.h"
#include "velkor/core/community/community_client.h"
#include "velkor/ui/shop/shop_indicator_overlay.h"

namespace velkor {
namespace {

using namespace velkor::test;

// The sample's first comp (拉莫斯 劫 · 幻灵战队纹章) holds 厄运小姐 and 巴德; the other three
// names are in none of its slots.
const QStringList SHOP_NAMES{"阿卡丽", "厄运小姐", "金克丝", "巴德", "卑尔维斯"};
const std::vector<int> TARGET_SLOTS{1, 3};
// Their costs in the sample data, as the game screen's cards show them.
const std::vector<int> SHOP_COSTS{3, 1, 3, 3, 2};

const QColor CLEAR_BUTTON_BG(0x1a, 0x21, 0x31);
const QColor FIELD_BG(0x1b, 0x20, 0x30);
const QColor HINT_ON(0x7e, 0xe2, 0xaa);
const QColor HINT_OFF(0xff, 0xe0, 0xa0);

class AutoPickE2E : public ::testing::Test {
protected:
    QTemporaryDir data, service_data;
    QProcess compositor, app;
    QByteArray app_log;
    std::unique_ptr<QLabel> shop;
    ShopPicture picture;

    void SetUp() override {
        ASSERT_EQ(qgetenv("QT_QPA_PLATFORM"), "xcb") << "runs on the Xvfb display";
        // A compositing manager, as on every real desktop: the translucent overlay blends over
        // the shop instead of hiding it.
        compositor.start("xcompmgr", {});
        ASSERT_TRUE(compositor.waitForStarted(3000));
        pause_ms(300);
    }
    void TearDown() override {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(3000);
        }
        compositor.terminate();
        compositor.waitForFinished(2000);
    }

    // The shop picture over the whole screen, with its calibration stored; or a whole game screen
    // (`game`), whose shop the user still has to calibrate.
    void show_shop(bool game = false) {
        QScreen *screen = QGuiApplication::primaryScreen();
        picture = game ? render_game_screen(screen->geometry().size(), SHOP_NAMES, SHOP_COSTS)
                       : render_shop_picture(SHOP_NAMES, screen->geometry().size());
        shop = std::make_unique<QLabel>();
        shop->setWindowFlags(Qt::FramelessWindowHint);
        shop->setPixmap(QPixmap::fromImage(picture.image));
        shop->setGeometry(screen->geometry());
        shop->show();
        ASSERT_TRUE(
            wait_for([&] { return looks_like(grab_screen().pixelColor(5, 5), picture.image.pixelColor(5, 5)); }, 5000));
        if (game) return;
        picture.region_config(screen->name(), screen->geometry())
            .save_to(data.filePath("data/cache/region_config.json"));
    }

    void launch(const QString &service_url) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VELKOR_APP_DATA_DIR", data.path());
        env.insert("VELKOR_APP_API_URL", service_url);
        env.insert("VELKOR_DATA_API_URL", service_url);
        env.insert("QT_LOGGING_RULES", "velkor.picker.info=true");
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::SeparateChannels);
        app.start(QStringLiteral(VELKOR_APP_PATH), {});
        ASSERT_TRUE(app.waitForStarted(5000));
    }
    QString log() {
        app_log += app.readAllStandardError();
        return QString::fromUtf8(app_log);
    }
    int log_count(const QString &text) { return int(log().count(text)); }
    // With VELKOR_E2E_SHOTS set, the screen as it is now goes to that folder, for looking at.
    static void save_shot(const QString &name) {
        const QString dir = qEnvironmentVariable("VELKOR_E2E_SHOTS");
        if (!dir.isEmpty()) grab_screen().save(dir + "/autopick_" + name + ".png");
    }

    void start_signed_in(LocalService &service, bool game = false) {
        ASSERT_FALSE(service.url().isEmpty()) << "velkor-server did not start";
        {
            // A stored login, made as the login dialog makes it.
            CommunityClient client(service.url(), data.filePath("session.json"));
            client.register_account("e2e_picker", "e2e-password");
        }
        show_shop(game);
        launch(service.url());
    }

    // Opens the settings dialog from the title bar and clicks its calibrate button (the first
    // button of the left column, below the fields; its left padding is clear of the text).
    void calibrate_from_settings(const QRect &window) {
        click_at(QPoint(window.left() + window.width() - 1 - 10 - 14 - 2 * 36, window.top() + 24));  // ⚙
        const QString dialog_id = wait_for_window("^设置$", 5000);
        ASSERT_FALSE(dialog_id.isEmpty()) << "no settings dialog";
        const QRect dialog = window_geometry(dialog_id);
        pause_ms(200);
        const auto buttons = colour_runs(grab_screen(), dialog.left() + 22, dialog.top(), dialog.bottom(), FIELD_BG);
        ASSERT_FALSE(buttons.empty());
        click_at(QPoint(dialog.left() + 22, (buttons[0].first + buttons[0].second) / 2));
        ASSERT_TRUE(wait_for_window_gone("^设置$")) << "the dialog stayed open";
    }

    // The selector dims the whole screen while it is open.
    bool selector_open() {
        return !looks_like(grab_screen().pixelColor(960, 500), picture.image.pixelColor(960, 500), 12);
    }

    void drag(QPoint from, QPoint to) {
        run("xdotool", {"mousemove", QString::number(from.x()), QString::number(from.y())});
        pause_ms(60);
        run("xdotool", {"mousedown", "1"});
        pause_ms(60);
        run("xdotool",
            {"mousemove", QString::number((from.x() + to.x()) / 2), QString::number((from.y() + to.y()) / 2)});
        pause_ms(30);
        run("xdotool", {"mousemove", QString::number(to.x()), QString::number(to.y())});
        pause_ms(60);
        run("xdotool", {"mouseup", "1"});
        pause_ms(60);
    }

    QByteArray stored_regions() {
        QFile file(data.filePath("data/cache/region_config.json"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The screen shows the badge on exactly `marked` of the five buy points, the plain picture on
    // the others.
    bool badges_on(const std::vector<int> &marked) {
        const QColor badge =
            ShopIndicatorOverlayTestPeer::load_badge(ShopIndicatorOverlay::icon_path()).pixelColor(26, 26);
        const QImage screen = grab_screen();
        for (int i = 0; i < 5; ++i) {
            const QPoint p = picture.buy_points[size_t(i)];
            const bool want = std::find(marked.begin(), marked.end(), i) != marked.end();
            if (looks_like(screen.pixelColor(p), badge) != want) return false;
            if (!want && !looks_like(screen.pixelColor(p), picture.image.pixelColor(p))) return false;
        }
        return true;
    }
};

TEST_F(AutoPickE2E, FirstCompIsMarkedInTheShopAndTheAutoPickKeySwitchesBuying) {
    LocalService service(QStringLiteral(VELKOR_SERVER_PATH), QStringLiteral(VELKOR_SAMPLE_DIR), service_data.path());
    start_signed_in(service);
    const QString id = wait_for_window("^Velkor$");
    ASSERT_FALSE(id.isEmpty()) << "no main window";

    // The data load applies the first comp; its heroes become the picker's targets, and the overlay
    // marks the two slots that show them.
    ASSERT_TRUE(wait_for([&] { return badges_on(TARGET_SLOTS); }, 30000)) << log().toStdString();
    EXPECT_TRUE(log().contains("拿取列表更新")) << log().toStdString();
    EXPECT_EQ(log_count("点击购买"), 0) << "auto-pick is off at start";
    save_shot("marked");

    // The control row: found through the "清除" button at its right end.
    QRect win = window_geometry(id);
    ASSERT_TRUE(win.isValid());
    const int clear_x = win.left() + win.width() - 1 - 12 - 54 + 5;
    auto runs = colour_runs(grab_screen(), clear_x, win.top() + 40, win.top() + 140, CLEAR_BUTTON_BG);
    ASSERT_FALSE(runs.empty()) << "no 清除 button found";
    const int row_y = (runs[0].first + runs[0].second) / 2;
    const QRect hint_area(win.left() + 13, row_y - 8, 110, 16);
    EXPECT_GT(count_colour(grab_screen(), hint_area, HINT_OFF), 5) << "the switch reads 关 in gold";

    // The auto-pick key, pressed anywhere: buying starts (each scan clicks both target slots).
    press_key("x");
    ASSERT_TRUE(wait_for([&] { return log_count("点击购买") >= 2; }, 5000)) << log().toStdString();
    EXPECT_TRUE(log().contains("识别到目标英雄: TFT17_MissFortune (slot 2"));
    EXPECT_TRUE(log().contains("识别到目标英雄: TFT17_Bard (slot 4"));
    EXPECT_TRUE(wait_for([&] { return count_colour(grab_screen(), hint_area, HINT_ON) > 5; }, 2000))
        << "the switch reads 开 in green";
    save_shot("auto_pick_on");

    // "清除": auto-pick off, no targets, no markers.
    click_at(QPoint(clear_x, row_y));
    ASSERT_TRUE(wait_for([&] { return badges_on({}); }, 3000));
    // The switch reading 关 again, not the badges going, shows that picking has stopped.
    ASSERT_TRUE(wait_for([&] { return count_colour(grab_screen(), hint_area, HINT_OFF) > 5; }, 2000));
    const int clicks = log_count("点击购买");
    pause_ms(1500);
    EXPECT_EQ(log_count("点击购买"), clicks) << "no more buying after 清除; " << log().toStdString();
    save_shot("cleared");

    // A wider window from the settings dialog: the window and its slots grow at once.
    const int slot_640 = 83, slot_760 = 96;
    click_at(QPoint(win.left() + win.width() - 1 - 10 - 14 - 2 * 36, win.top() + 24));  // ⚙
    const QString dialog_id = wait_for_window("^设置$", 5000);
    ASSERT_FALSE(dialog_id.isEmpty()) << "no settings dialog";
    const QRect dialog = window_geometry(dialog_id);
    pause_ms(200);
    // The fields, top to bottom: the hotkey editor, then the width drop-down.
    runs = colour_runs(grab_screen(), dialog.left() + 250, dialog.top(), dialog.bottom(), FIELD_BG);
    ASSERT_GE(runs.size(), 2u);
    click_at(QPoint(dialog.left() + 250, (runs[1].first + runs[1].second) / 2));
    pause_ms(300);
    save_shot("width_list");
    press_key("Down");
    press_key("Return");
    pause_ms(200);
    press_key("Return");  // the default button, 保存
    ASSERT_TRUE(wait_for([&] { return window_geometry(id).width() == 760; }, 3000));
    EXPECT_TRUE(
        wait_for([&] { return window_geometry(id).height() == win.height() + 2 * (slot_760 - slot_640); }, 3000))
        << window_geometry(id).height() << " vs " << win.height();
    EXPECT_TRUE(QFile(data.filePath("settings.json")).open(QIODevice::ReadOnly));
    save_shot("wide");

    // The close button ends the program.
    win = window_geometry(id);
    click_at(QPoint(win.left() + win.width() - 1 - 10 - 14, win.top() + 24));
    ASSERT_TRUE(app.waitForFinished(10000));
    EXPECT_EQ(app.exitCode(), 0);
}

TEST_F(AutoPickE2E, TheAutoPickKeyTypedIntoTheCodeFieldIsText) {
    LocalService service(QStringLiteral(VELKOR_SERVER_PATH), QStringLiteral(VELKOR_SAMPLE_DIR), service_data.path());
    start_signed_in(service);
    const QString id = wait_for_window("^Velkor$");
    ASSERT_FALSE(id.isEmpty()) << "no main window";
    ASSERT_TRUE(wait_for([&] { return badges_on(TARGET_SLOTS); }, 30000)) << log().toStdString();
    const QRect win = window_geometry(id);
    const int clear_x = win.left() + win.width() - 1 - 12 - 54 + 5;
    const auto runs = colour_runs(grab_screen(), clear_x, win.top() + 40, win.top() + 140, CLEAR_BUTTON_BG);
    ASSERT_FALSE(runs.empty()) << "no 清除 button found";
    const int row_y = (runs[0].first + runs[0].second) / 2;
    const QRect hint_area(win.left() + 13, row_y - 8, 110, 16);

    // The code field ends 7 px left of 导入码 (64 px), which follows 保存 (58 px) and 清除.
    const int import_left = win.left() + win.width() - 1 - 12 - 54 - 7 - 58 - 7 - 64;
    click_at(QPoint(import_left - 7 - 60, row_y));
    pause_ms(300);
    run("xdotool", {"type", "--delay", "120", "xx x"});
    pause_ms(1500);
    save_shot("typed_in_code_field");
    EXPECT_EQ(log_count("点击购买"), 0) << "the typed letters switched auto-pick on";
    EXPECT_GT(count_colour(grab_screen(), hint_area, HINT_OFF), 5) << "the switch still reads 关";

    // Tab takes the focus to the next button: the key is a command again.
    press_key("Tab");
    press_key("x");
    ASSERT_TRUE(wait_for([&] { return log_count("点击购买") >= 2; }, 5000)) << log().toStdString();
}

// The share page's editor is a plain-text editor: the auto-pick and reroll keys typed there are
// text too, and the switch stays off.
TEST_F(AutoPickE2E, KeysTypedIntoTheShareEditorAreText) {
    LocalService service(QStringLiteral(VELKOR_SERVER_PATH), QStringLiteral(VELKOR_SAMPLE_DIR), service_data.path());
    start_signed_in(service);
    const QString id = wait_for_window("^Velkor$");
    ASSERT_FALSE(id.isEmpty()) << "no main window";
    ASSERT_TRUE(wait_for([&] { return badges_on(TARGET_SLOTS); }, 30000)) << log().toStdString();
    const QRect comps = window_geometry(id);

    // The community button, fourth from the right of the title bar; then 发表内容, left of
    // 返回阵容 in the page's header row, opens the editor below the header.
    click_at(QPoint(comps.left() + comps.width() - 1 - 10 - 3 * (28 + 8) - 34, comps.top() + 24));
    ASSERT_TRUE(wait_for([&] { return window_geometry(id).height() >= 460; }, 10000)) << "the share page did not open";
    pause_ms(500);
    const QRect page = window_geometry(id);
    const int header_y = page.top() + 1 + 46 + 12 + 23;
    click_at(QPoint(page.left() + page.width() - 1 - 14 - 72 - 8 - 36, header_y));
    pause_ms(500);
    click_at(QPoint(page.left() + page.width() / 2, header_y + 23 + 12 + 12 + 48));
    pause_ms(300);
    run("xdotool", {"type", "--delay", "120", "d x"});  // one x: a toggle would stay on
    pause_ms(1500);
    save_shot("typed_in_share_editor");
    EXPECT_EQ(log_count("点击购买"), 0) << "the typed letters switched auto-pick on";

    // Back on the comps face the key is a command again: the switch goes on and buys.
    click_at(QPoint(page.left() + page.width() - 1 - 14 - 36, header_y));
    ASSERT_TRUE(wait_for([&] { return window_geometry(id).height() < 420; }, 10000)) << "still on the share page";
    pause_ms(500);
    press_key("x");
    EXPECT_TRUE(wait_for([&] { return log_count("点击购买") >= 2; }, 5000)) << log().toStdString();
}

TEST_F(AutoPickE2E, CalibrationFromTheSettingsDialogReplacesTheRegionsAndEscapeKeepsThem) {
    LocalService service(QStringLiteral(VELKOR_SERVER_PATH), QStringLiteral(VELKOR_SAMPLE_DIR), service_data.path());
    start_signed_in(service);
    const QString id = wait_for_window("^Velkor$");
    ASSERT_FALSE(id.isEmpty()) << "no main window";
    ASSERT_TRUE(wait_for([&] { return badges_on(TARGET_SLOTS); }, 30000)) << log().toStdString();
    const QRect win = window_geometry(id);
    const QByteArray before = stored_regions();

    // Escape in the selector keeps the stored regions and the markers.
    calibrate_from_settings(win);
    ASSERT_TRUE(wait_for([&] { return selector_open(); }, 3000)) << "no calibration overlay";
    press_key("Escape");
    ASSERT_TRUE(wait_for([&] { return !selector_open(); }, 3000));
    EXPECT_EQ(stored_regions(), before);
    EXPECT_TRUE(wait_for([&] { return badges_on(TARGET_SLOTS); }, 3000));

    // A new calibration one card to the right (the fifth name area over the empty board), its
    // anchor 40 px higher on the art than before: the names of the target heroes now read in
    // slots 0 and 2, and the overlay moves its badges up at once.
    calibrate_from_settings(win);
    ASSERT_TRUE(wait_for([&] { return selector_open(); }, 3000)) << "no calibration overlay";
    const int pitch = picture.name_rects[1].left() - picture.name_rects[0].left();
    for (int i = 0; i < 5; ++i) {
        const QRect r = picture.name_rects[size_t(i)].translated(pitch, 0);
        drag(r.topLeft(), r.bottomRight());
    }
    pause_ms(600);  // the second phase starts 400 ms after the fifth area
    const QPoint lift(0, -40);
    click_at(picture.buy_points[1] + lift);
    ASSERT_TRUE(wait_for([&] { return !selector_open(); }, 3000));
    ASSERT_TRUE(wait_for([&] { return stored_regions() != before; }, 3000));
    const auto stored = RegionConfig::load_from(data.filePath("data/cache/region_config.json"));
    ASSERT_TRUE(stored && stored->is_valid());
    const QRect first = picture.name_rects[1];
    EXPECT_EQ(stored->ocr_rects[0], (RegionConfig::Values{double(first.left()), double(first.top()),
                                                          double(first.width() - 1), double(first.height() - 1)}));
    const QPoint anchor = picture.buy_points[1] + lift;
    EXPECT_EQ(stored->slot_points[0], (RegionConfig::Values{double(anchor.x()), double(anchor.y())}));
    const QColor badge = ShopIndicatorOverlayTestPeer::load_badge(ShopIndicatorOverlay::icon_path()).pixelColor(26, 26);
    EXPECT_TRUE(wait_for(
        [&] {
            const QImage screen = grab_screen();
            return looks_like(screen.pixelColor(picture.buy_points[1] + lift), badge) &&
                   looks_like(screen.pixelColor(picture.buy_points[3] + lift), badge) &&
                   !looks_like(screen.pixelColor(picture.buy_points[1]), badge);
        },
        5000));
    save_shot("recalibrated");
}

// 自动识别商店 on a whole game screen without a stored calibration: the button in the overlay finds
// the five name areas, the overlay shows them, Enter stores them, and the targets get their badges.
TEST_F(AutoPickE2E, AutomaticCalibrationShowsTheFoundShopAndEnterStoresIt) {
    LocalService service(QStringLiteral(VELKOR_SERVER_PATH), QStringLiteral(VELKOR_SAMPLE_DIR), service_data.path());
    start_signed_in(service, true);
    const QString id = wait_for_window("^Velkor$");
    ASSERT_FALSE(id.isEmpty()) << "no main window";
    ASSERT_TRUE(stored_regions().isEmpty());
    calibrate_from_settings(window_geometry(id));
    ASSERT_TRUE(wait_for([&] { return selector_open(); }, 3000)) << "no calibration overlay";
    save_shot("auto_open");
    // The button at the top right, below the hint bar: its blue down a column near the edge.
    QPoint button;
    ASSERT_TRUE(wait_for(
        [&] {
            const QImage screen = grab_screen();
            const int x = screen.width() - 40;
            int top = -1, bottom = -1;
            for (int y = 40; y < 130; ++y) {
                const QColor c = screen.pixelColor(x, y);
                if (c.blue() > 150 && c.blue() - c.red() > 100) (top < 0 ? top : bottom) = y, bottom = y;
            }
            if (top < 0 || bottom - top < 12) return false;
            button = QPoint(x, (top + bottom) / 2);
            return true;
        },
        3000))
        << "no 自动识别商店 button";
    save_shot("auto_button");
    click_at(button);
    // The overlay comes back with the found areas outlined in green over the dimmed screen.
    const QRect first = picture.name_rects[0];
    ASSERT_TRUE(wait_for(
        [&] {
            const QImage screen = grab_screen();
            bool outlined = false;
            for (int x = first.left() - 3; x <= first.left() + 3; ++x) {
                const QColor c = screen.pixelColor(x, first.center().y());
                outlined = outlined || (c.green() - c.red() > 60 && c.green() - c.blue() > 30);
            }
            return selector_open() && outlined;
        },
        5000))
        << "no found shop shown";
    pause_ms(300);
    save_shot("auto_review");
    EXPECT_TRUE(stored_regions().isEmpty()) << "saved before Enter";
    press_key("Return");
    ASSERT_TRUE(wait_for([&] { return !selector_open(); }, 3000));
    ASSERT_TRUE(wait_for([&] { return !stored_regions().isEmpty(); }, 3000));
    const auto stored = RegionConfig::load_from(data.filePath("data/cache/region_config.json"));
    ASSERT_TRUE(stored && stored->is_valid());
    for (int i = 0; i < 5; ++i) {
        const QRect want = picture.name_rects[size_t(i)];
        const auto &got = stored->ocr_rects[size_t(i)];
        EXPECT_LE(std::abs(got[0] - want.x()) + std::abs(got[1] - want.y()), 4) << i;
        EXPECT_LE(std::abs(got[2] - want.width()) + std::abs(got[3] - want.height()), 4) << i;
        EXPECT_LE(std::abs(stored->slot_points[size_t(i)][0] - picture.buy_points[size_t(i)].x()), 4) << i;
    }
    // The stored buy points are the picture's, within a few pixels: the badges sit there.
    ASSERT_TRUE(wait_for(
        [&] {
            const QColor badge =
                ShopIndicatorOverlayTestPeer::load_badge(ShopIndicatorOverlay::icon_path()).pixelColor(26, 26);
            const QImage screen = grab_screen();
            int marked = 0;
            for (int i : TARGET_SLOTS) {
                const QPoint p(int(stored->slot_points[size_t(i)][0]), int(stored->slot_points[size_t(i)][1]));
                marked += looks_like(screen.pixelColor(p), badge);
            }
            return marked == int(TARGET_SLOTS.size());
        },
        30000))
        << log().toStdString();
    save_shot("auto_badges");
}

}  // namespace
}  // namespace velkor
