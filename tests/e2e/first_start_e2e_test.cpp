// The first start of the real program in a fresh home with no VELKOR_ variable: it brings up its
// own service on 127.0.0.1:8790 with the sample set, a user registers in the login dialog by
// typing and clicking, the main window fills with the sample comps and their stand-in pictures,
// and closing the program ends the service it started.
#include <QDir>
#include <QScopeGuard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "shop/shop_indicator_overlay_test_peer.h"
#include "e2e/desktop.h"
#include "shop_picture.h"
#include "velkor/core/base/local_service.h"
#include "velkor/core/community/community_client.h"
#include "velkor/ui/shop/shop_indicator_overlay.h"

using namespace velkor::test;
using velkor::probe_service;
using velkor::render_game_screen;
using velkor::ServiceProbe;
using velkor::ShopPicture;

namespace {

const QString LOCAL_URL = QStringLiteral("http://127.0.0.1:8790");
const QColor FIELD_BG(28, 32, 45);
const QColor BUTTON_BG(33, 34, 39);

void save_shot(const QString &name) {
    const QString dir = qEnvironmentVariable("VELKOR_E2E_SHOTS");
    if (!dir.isEmpty()) grab_screen().save(QDir(dir).filePath("first_start_" + name + ".png"));
}

bool folder_has_files(const QString &path) {
    return !QDir(path).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty();
}

// The program in a fresh home without any VELKOR_ or XDG_ variable. With VELKOR_E2E_PACKAGE_ROOT
// (tests/support/run-package-test) it is the unpacked Debian package's program, started by its
// desktop entry's Exec line (VELKOR_E2E_EXEC) from the PATH, with only what a desktop session
// passes: the home, the display, the PATH and the language.
void start_fresh(QProcess &app, const QTemporaryDir &home) {
    const QString package_root = qEnvironmentVariable("VELKOR_E2E_PACKAGE_ROOT");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString program = QStringLiteral(VELKOR_APP_PATH);
    QStringList args;
    if (!package_root.isEmpty()) {
        const QString bin = package_root + "/usr/bin";
        QStringList exec = qEnvironmentVariable("VELKOR_E2E_EXEC").split(' ', Qt::SkipEmptyParts);
        ASSERT_FALSE(exec.isEmpty()) << "no Exec line";
        program = QStandardPaths::findExecutable(exec.takeFirst(), {bin});
        ASSERT_FALSE(program.isEmpty()) << "the Exec line names no program of the package";
        args = exec;
        const QProcessEnvironment outer = env;
        env = QProcessEnvironment();
        env.insert("DISPLAY", outer.value("DISPLAY"));
        env.insert("PATH", bin + ":/usr/bin:/bin");
        env.insert("LANG", "C.UTF-8");
    }
    for (const QString &name : env.keys())
        if (name.startsWith("VELKOR_") || name.startsWith("XDG_")) env.remove(name);
    env.insert("HOME", home.path());
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(program, args);
}

void end(QProcess &app) {
    if (app.state() == QProcess::NotRunning) return;
    app.kill();
    app.waitForFinished(3000);
}

// Types the name and password into the dialog's two fields and clicks "注册并登录".
void register_in(const QString &login, const QString &user) {
    const QRect dialog = window_geometry(login);
    ASSERT_TRUE(dialog.isValid());
    const int column = dialog.left() + dialog.width() / 2 + 30;
    const QImage shot = grab_screen();
    const auto fields = colour_runs(shot, column, dialog.top(), dialog.bottom(), FIELD_BG, 8);
    const auto buttons = colour_runs(shot, column, dialog.top(), dialog.bottom(), BUTTON_BG, 8);
    ASSERT_EQ(fields.size(), 2u) << "the user name and password fields";
    ASSERT_EQ(buttons.size(), 1u) << "the button row";
    click_at(QPoint(column, (fields[0].first + fields[0].second) / 2));
    run("xdotool", {"type", "--delay", "60", user});
    click_at(QPoint(column, (fields[1].first + fields[1].second) / 2));
    run("xdotool", {"type", "--delay", "60", "first-start-pw"});
    pause_ms(200);
    click_at(QPoint(dialog.right() - 40, (buttons[0].first + buttons[0].second) / 2));
}

// The sample's first comp holds 厄运小姐 and 巴德 (slots 1 and 3 of this shop); the game screen
// shows each card's cost as the sample data gives it.
const QStringList SHOP_NAMES{"阿卡丽", "厄运小姐", "金克丝", "巴德", "卑尔维斯"};
const std::vector<int> SHOP_COSTS{3, 1, 3, 3, 2};
const std::vector<int> TARGET_SLOTS{1, 3};
const QColor HINT_TEXT(0xe8, 0xa2, 0x3c);
const QColor ENTRY_TEXT(0xe8, 0xc3, 0x74);

// A whole game screen behind the program, its shop not yet calibrated.
std::unique_ptr<QLabel> show_game_screen(ShopPicture &picture) {
    QScreen *screen = QGuiApplication::primaryScreen();
    picture = render_game_screen(screen->geometry().size(), SHOP_NAMES, SHOP_COSTS);
    auto label = std::make_unique<QLabel>();
    label->setWindowFlags(Qt::FramelessWindowHint);
    label->setPixmap(QPixmap::fromImage(picture.image));
    label->setGeometry(screen->geometry());
    label->show();
    wait_for([&] { return looks_like(grab_screen().pixelColor(5, 5), picture.image.pixelColor(5, 5)); }, 5000);
    return label;
}

// The calibration hint's last entry ("自动识别商店"): the rightmost entry text on the hint's row,
// the row that holds the hint's orange words.
QPoint automatic_calibration_entry(const QRect &window) {
    const QImage screen = grab_screen();
    int top = -1, bottom = -1;
    for (int y = window.top() + 40; y < window.top() + 200; ++y)
        if (count_colour(screen, QRect(window.left() + 12, y, 160, 1), HINT_TEXT, 24) > 0) {
            if (top < 0) top = y;
            bottom = y;
        }
    if (top < 0) return {};
    const int y = (top + bottom) / 2;
    for (int x = window.right() - 8; x > window.left() + 200; --x)
        if (count_colour(screen, QRect(x, top, 1, bottom - top + 1), ENTRY_TEXT, 30) > 0) return {x - 20, y};
    return {};
}

bool badges_on(const ShopPicture &picture, const std::vector<int> &marked) {
    const QColor badge =
        velkor::ShopIndicatorOverlayTestPeer::load_badge(velkor::ShopIndicatorOverlay::icon_path()).pixelColor(26, 26);
    const QImage screen = grab_screen();
    for (int i = 0; i < 5; ++i) {
        const bool want = std::find(marked.begin(), marked.end(), i) != marked.end();
        if (looks_like(screen.pixelColor(picture.buy_points[size_t(i)]), badge) != want) return false;
    }
    return true;
}

TEST(FirstStart, OwnServiceStartsServesTheSampleCompsAndEndsWithTheProgram) {
    if (probe_service(LOCAL_URL) != ServiceProbe::nothing)
        GTEST_SKIP() << "something already answers on 127.0.0.1:8790";
    // A compositing manager, as on a real desktop (the translucent overlay blends over the game).
    QProcess compositor;
    compositor.start("xcompmgr", {});
    ASSERT_TRUE(compositor.waitForStarted(3000));
    auto stop_compositor = qScopeGuard([&] { compositor.kill(), compositor.waitForFinished(2000); });
    ShopPicture picture;
    const auto game = show_game_screen(picture);
    QTemporaryDir home;
    QProcess app;
    start_fresh(app, home);
    ASSERT_TRUE(app.waitForStarted(5000));
    auto stop_app = qScopeGuard([&] { end(app); });

    const QString login = wait_for_window("^Velkor 登录$", 20000);
    ASSERT_FALSE(login.isEmpty()) << "no login dialog";
    ASSERT_TRUE(wait_for([] { return probe_service(LOCAL_URL, 500) == ServiceProbe::velkor; }, 15000))
        << "the program did not bring up its service";
    const QString server_data = home.filePath(".local/share/velkor-server");
    EXPECT_TRUE(QFile::exists(server_data + "/velkor.db"));
    EXPECT_TRUE(QFile::exists(server_data + "/server.log"));
    pause_ms(800);  // the dialog learns that the service answers
    save_shot("login");

    // Registration, typed and clicked: the fields and buttons lie in the right half of the dialog.
    ASSERT_NO_FATAL_FAILURE(register_in(login, "first_player"));

    const QString id = wait_for_window("^Velkor$", 30000);
    ASSERT_FALSE(id.isEmpty()) << "no main window after registering";
    // The sample comps came from the own service, their pictures from its /sample-assets.
    const QString data = home.filePath(".local/share/Velkor/data/cache");
    EXPECT_TRUE(wait_for([&] { return QFile::exists(data + "/api/meta/current.json"); }, 20000));
    EXPECT_TRUE(wait_for([&] { return folder_has_files(data + "/images"); }, 20000));
    pause_ms(1500);
    save_shot("main_window");

    // No calibration yet: the hint's "自动识别商店" finds the game's shop, Enter keeps it, and the
    // first comp's heroes are marked in the shop.
    const QRect window = window_geometry(id);
    const QPoint entry = automatic_calibration_entry(window);
    ASSERT_FALSE(entry.isNull()) << "no calibration hint with its entries";
    click_at(entry);
    const QString regions = data + "/region_config.json";
    pause_ms(1500);  // the capture, the search, and the overlay showing what it found
    save_shot("shop_found");
    EXPECT_FALSE(QFile::exists(regions)) << "saved before Enter";
    press_key("Return");
    ASSERT_TRUE(wait_for([&] { return QFile::exists(regions); }, 5000)) << "Enter stored no calibration";
    EXPECT_TRUE(wait_for([&] { return badges_on(picture, TARGET_SLOTS); }, 20000)) << "the targets are not marked";
    save_shot("marked");

    // The close button sits at the right end of the title bar; the service goes with the program.
    const QRect frame = window_geometry(id);
    ASSERT_TRUE(frame.isValid());
    click_at(QPoint(frame.x() + frame.width() - 1 - 10 - 14, frame.y() + 24));
    ASSERT_TRUE(app.waitForFinished(10000)) << "the program kept running";
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_TRUE(wait_for([] { return probe_service(LOCAL_URL, 500) == ServiceProbe::nothing; }, 5000))
        << "the service the program started is still there";
}

// "更换" in the dialog, a shared service's address typed and confirmed with Enter: the dialog signs
// in there, and the address is kept for the next start.
TEST(FirstStart, SharedAddressTypedInTheDialogIsWhereTheUserRegisters) {
    if (probe_service(LOCAL_URL) != ServiceProbe::nothing)
        GTEST_SKIP() << "something already answers on 127.0.0.1:8790";
    QTemporaryDir shared_data;
    LocalService shared(QStringLiteral(VELKOR_SERVER_PATH), QStringLiteral(VELKOR_SAMPLE_DIR), shared_data.path());
    ASSERT_FALSE(shared.url().isEmpty()) << "velkor-server did not start";
    QTemporaryDir home;
    QProcess app;
    start_fresh(app, home);
    ASSERT_TRUE(app.waitForStarted(5000));
    auto stop_app = qScopeGuard([&] { end(app); });
    const QString login = wait_for_window("^Velkor 登录$", 20000);
    ASSERT_FALSE(login.isEmpty()) << "no login dialog";
    ASSERT_TRUE(wait_for([] { return probe_service(LOCAL_URL, 500) == ServiceProbe::velkor; }, 15000));
    pause_ms(800);

    // "更换" is the small button at the right end of the service line, below the button row.
    const QRect dialog = window_geometry(login);
    const auto buttons = colour_runs(grab_screen(), dialog.right() - 30, dialog.top(), dialog.bottom(), BUTTON_BG, 8);
    ASSERT_EQ(buttons.size(), 2u) << "the button row and the service line's button";
    click_at(QPoint(dialog.right() - 30, (buttons[1].first + buttons[1].second) / 2));
    pause_ms(300);
    run("xdotool", {"type", "--delay", "40", shared.url()});
    press_key("Return");
    const QString kept = home.filePath(".local/share/Velkor/service.json");
    ASSERT_TRUE(wait_for([&] { return QFile::exists(kept); }, 10000)) << "the address was not taken";
    pause_ms(300);
    save_shot("shared_address");

    ASSERT_NO_FATAL_FAILURE(register_in(login, "shared_player"));
    ASSERT_FALSE(wait_for_window("^Velkor$", 30000).isEmpty()) << "no main window after registering";
    // The account is on the shared service: its name is taken there now.
    velkor::CommunityClient probe(shared.url(), home.filePath("probe-session.json"));
    EXPECT_NO_THROW(probe.login("shared_player", "first-start-pw"));
}

}  // namespace
