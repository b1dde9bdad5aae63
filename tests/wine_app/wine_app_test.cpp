// The Windows program end to end under Wine, driven on the X screen as a person would: the
// packaged zip is unpacked into a folder of its own, a fresh Wine prefix is made, and velkor.exe,
// started with no variable of its own, brings up the package's velkor-server.exe on
// 127.0.0.1:8790 and stops it when it ends. Registration is typed and clicked in the login dialog, the
// main window shows the sample comps, comps are chosen with the mouse, the overlay marks the
// target slots of a shop picture that a small Windows program shows and logs presses on, and
// after a click on the auto-pick switch the buy clicks land on exactly the target slots' buy
// points. With VELKOR_E2E_SHOTS set, a screenshot of every step goes to that folder.
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "e2e/desktop.h"
#include "shop_picture.h"
#include "support/wine_package.h"
#include "velkor/core/base/local_service.h"

namespace velkor {
namespace {

using namespace velkor::test;

// As in the Linux test: the sample's first comp holds 厄运小姐 and 巴德, in slots 1 and 3.
const QStringList SHOP_NAMES{"阿卡丽", "厄运小姐", "金克丝", "巴德", "卑尔维斯"};
const std::set<int> TARGET_SLOTS{1, 3};

// The login dialog's fields and buttons over its background (style sheet colours, blended).
const QColor FIELD_BG(28, 32, 45);
const QColor BUTTON_BG(33, 34, 39);
// Main window positions at the default width of 640: the control row and the switch at its left.
constexpr int CONTROL_ROW_Y = 83;
constexpr int SWITCH_X = 50;

// Vertical runs in column x of pixels within `tolerance` of `colour`, at least 16 px long.
std::vector<std::pair<int, int>> runs_of(const QImage &image, int x, int y0, int y1, QColor colour, int tolerance) {
    std::vector<std::pair<int, int>> runs;
    int start = -1;
    for (int y = y0; y <= y1 + 1; ++y) {
        const bool match = y <= y1 && looks_like(image.pixelColor(x, y), colour, tolerance);
        if (match && start < 0) start = y;
        if (!match && start >= 0) {
            if (y - start >= 16) runs.emplace_back(start, y - 1);
            start = -1;
        }
    }
    return runs;
}

const QString LOCAL_URL = QStringLiteral("http://127.0.0.1:8790");

class WineApp : public ::testing::Test, protected WinePackage {
protected:
    QProcess compositor, shop, app;
    QByteArray app_log;
    ShopPicture picture;

    // The prefix user's %APPDATA% (wineboot names the user after the Unix one).
    QString appdata_folder() const {
        const QString users = work + "/prefix/drive_c/users";
        for (const QString &name : QDir(users).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (name != "Public") return users + "/" + name + "/AppData/Roaming";
        return users + "/unknown/AppData/Roaming";
    }

    void SetUp() override {
        ASSERT_EQ(qgetenv("QT_QPA_PLATFORM"), "xcb") << "runs on the Xvfb display";
        ASSERT_FALSE(wine.isEmpty()) << "wine64 is missing (scripts/setup-windows installs it)";
        // A folder name with a space and Chinese characters: the zip runs from wherever it lies.
        const QString unpacked = unpack(QStringLiteral(VELKOR_WIN_BUILD_DIR), QStringLiteral(VELKOR_WINE_WORK_DIR));
        if (unpacked.startsWith("no Windows package")) GTEST_SKIP() << unpacked.toStdString();
        ASSERT_TRUE(unpacked.isEmpty()) << unpacked.toStdString();
        ASSERT_TRUE(QFile::exists(program_dir + "/velkor.exe"));
        make_environment(QStringLiteral(VELKOR_WINE_PRELOAD));
        const qint64 boot_ms = boot();
        ASSERT_GE(boot_ms, 0) << "wine64 wineboot --init failed";
        ASSERT_EQ(wine_run({"reg", "add", "HKCU\\Software\\Wine\\WineDbg", "/v", "ShowCrashDialog", "/t", "REG_DWORD",
                            "/d", "0", "/f"},
                           60000),
                  0);
        // Wine drops every QT_ variable of the Unix environment; the prefix's own environment
        // carries them: the picker's lines on stderr.
        for (const auto &[name, value] :
             {std::pair{"QT_LOGGING_RULES", "velkor.picker.info=true"}, std::pair{"QT_FORCE_STDERR_LOGGING", "1"}})
            ASSERT_EQ(
                wine_run({"reg", "add", "HKCU\\Environment", "/v", name, "/t", "REG_SZ", "/d", value, "/f"}, 60000), 0);
        std::printf("[ note ] a fresh Wine prefix took %lld ms\n", (long long)boot_ms);
        // Chinese text must not depend on the host's fonts: the prefix gets a CJK font of its own.
        const QString fonts = work + "/prefix/drive_c/windows/Fonts";
        QDir().mkpath(fonts);
        ASSERT_TRUE(QFile::copy("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", fonts + "/wqy-microhei.ttc"));
        // A bitmap-only colour emoji face, as a Linux desktop shows Wine: the title bar's lock
        // glyph falls back to it, and Qt's GDI font engine crashes on it; the program has to
        // choose the FreeType engine under Wine itself.
        ASSERT_TRUE(QFile::copy("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf", fonts + "/NotoColorEmoji.ttf"))
            << "fonts-noto-color-emoji is missing (scripts/setup installs it)";

        // A compositing manager, as on every real desktop: the translucent overlay blends.
        compositor.start("xcompmgr", {});
        compositor.waitForStarted(3000);
    }

    void TearDown() override {
        for (QProcess *p : {&app, &shop}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(3000);
            }
        }
        if (!wine.isEmpty() && env.contains("WINEPREFIX")) wineserver({"-k"}, 10000);
        compositor.terminate();
        compositor.waitForFinished(2000);
    }

    // What the kernel answered the Wine processes' AMX requests, counted: "granted" on a
    // processor with AMX. A preload that never loaded would pass here and crash only on a
    // processor with AMX, so none at all fails.
    void print_amx_permission_answers() {
        QFile file(work + "/amx_permission.log");
        ASSERT_TRUE(file.open(QIODevice::ReadOnly) && file.size() > 0)
            << "the AMX object was loaded into no Wine process (LD_PRELOAD=" VELKOR_WINE_PRELOAD ")";
        std::map<QByteArray, int> answers;
        for (const QByteArray &line : file.readAll().split('\n'))
            if (!line.isEmpty()) ++answers[line];
        QByteArray text;
        for (const auto &[answer, count] : answers)
            text += (text.isEmpty() ? "" : "; ") + QByteArray::number(count) + " " + answer;
        std::printf("[ note ] the AMX permission, as the Wine processes were answered: %s\n", text.constData());
    }

    static void save_shot(const QString &name) {
        const QString dir = qEnvironmentVariable("VELKOR_E2E_SHOTS");
        if (!dir.isEmpty()) grab_screen().save(dir + "/wine_" + name + ".png");
    }

    QString log() {
        app_log += app.readAllStandardError();
        return QString::fromUtf8(app_log);
    }
    int log_count(const QString &text) { return int(log().count(text)); }

    // Waits for `cond` while velkor.exe runs: a program that has ended fails the step at once.
    bool wait_while_running(const std::function<bool()> &cond, int ms) {
        const auto ended = [&] { return app.state() == QProcess::NotRunning; };
        return wait_for([&] { return ended() || cond(); }, ms) && !ended();
    }
    QString window_while_running(const QString &pattern, int ms) {
        QString id;
        wait_while_running(
            [&] {
                id = run("xdotool", {"search", "--onlyvisible", "--name", pattern}).section('\n', 0, 0);
                return !id.isEmpty();
            },
            ms);
        return app.state() == QProcess::NotRunning ? QString() : id;
    }
    // Qt writes its log in the prefix's ANSI code page, where Chinese turns into "?": the test
    // counts the ASCII parts of the picker's lines ("...: {TFT17_..." when the pick list changes,
    // "(slot N, score ...)" for every buy).
    int pick_list_updates() {
        static const QRegularExpression line(QStringLiteral("velkor\\.picker: [^\\n]*: \\{"));
        return int(log().count(line));
    }
    int buys() { return log_count(QStringLiteral("(slot ")); }

    // The presses and releases the shop window received: (down?, point) in order.
    std::vector<std::pair<bool, QPoint>> shop_presses() {
        std::vector<std::pair<bool, QPoint>> presses;
        QFile file(work + "/shop/presses.txt");
        if (!file.open(QIODevice::ReadOnly)) return presses;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QList<QByteArray> f = line.trimmed().split(' ');
            if (f.size() == 3) presses.emplace_back(f[0] == "down", QPoint(f[1].toInt(), f[2].toInt()));
        }
        return presses;
    }

    bool badges_on(const std::set<int> &marked, const QColor &badge) {
        const QImage screen = grab_screen();
        for (int i = 0; i < 5; ++i) {
            const QPoint p = picture.buy_points[size_t(i)];
            const bool want = marked.count(i) > 0;
            if (looks_like(screen.pixelColor(p), badge) != want) return false;
            if (!want && !looks_like(screen.pixelColor(p), picture.image.pixelColor(p))) return false;
        }
        return true;
    }

    // Opens the selector in the title bar and clicks its `row`-th comp (the list starts with the
    // comps' group header).
    void choose_comp(const QRect &window, int row) {
        const QStringList before = run("xdotool", {"search", "--onlyvisible", "--name", ".*"}).split('\n');
        click_at(window.topLeft() + QPoint(window.width() / 2 - 40, 24));
        QRect popup;
        ASSERT_TRUE(wait_for(
            [&] {
                for (const QString &id : run("xdotool", {"search", "--onlyvisible", "--name", ".*"}).split('\n')) {
                    if (before.contains(id)) continue;
                    const QRect r = window_geometry(id);
                    if (r.height() > 60 && r.top() >= window.top() + 30) popup = r;
                }
                return popup.isValid();
            },
            5000))
            << "no selector list";
        pause_ms(300);
        save_shot(QStringLiteral("selector_%1").arg(row));
        click_at(QPoint(popup.left() + popup.width() / 2, popup.top() + 1 + 24 + 30 * row + 15));
    }
};

TEST_F(WineApp, RegisterChooseACompAndAutoPickClicksExactlyTheTargetSlots) {
    // The program brings up the velkor-server.exe of its package on this port.
    if (probe_service(LOCAL_URL) != ServiceProbe::nothing)
        GTEST_SKIP() << "something already answers on 127.0.0.1:8790";

    // The shop on the screen, shown by a Windows program that logs the presses it gets, and the
    // calibration that matches it in the program's own data folder (%APPDATA%\Velkor).
    const QSize screen(1920, 1080);
    picture = render_shop_picture(SHOP_NAMES, screen);
    ASSERT_TRUE(QDir().mkpath(work + "/shop"));
    ASSERT_TRUE(picture.image.convertToFormat(QImage::Format_RGB32).save(work + "/shop/shop.bmp", "BMP"));
    const QString data = appdata_folder() + "/Velkor";
    ASSERT_TRUE(QDir().mkpath(data + "/data/cache"));
    picture.region_config(QStringLiteral("\\\\.\\DISPLAY1"), QRect(QPoint(0, 0), screen))
        .save_to(data + "/data/cache/region_config.json");
    shop.setProcessEnvironment(env);
    shop.start(wine, {winpath(QStringLiteral(VELKOR_WIN_BUILD_DIR) + "/shop-window.exe"),
                      winpath(work + "/shop/shop.bmp"), winpath(work + "/shop/presses.txt")});
    ASSERT_TRUE(wait_for([&] { return looks_like(grab_screen().pixelColor(5, 5), SHOP_PICTURE_BACKGROUND); }, 30000))
        << "the shop picture is not on the screen";

    // Start-up to the login dialog.
    // No variable of the program's own: it uses its built-in local service and data folder.
    QProcessEnvironment app_env = env;
    for (const QString &name : app_env.keys())
        if (name.startsWith("VELKOR_") && name != "VELKOR_AMX_PERMISSION_LOG") app_env.remove(name);
    app.setProcessEnvironment(app_env);
    app.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer startup;
    startup.start();
    // Started as a user starts it: under Wine the program picks Qt's FreeType font engine itself
    // (Qt's GDI engine crashes on the emoji face above once the main window is drawn).
    app.start(wine, {winpath(program_dir + "/velkor.exe")});
    ASSERT_TRUE(app.waitForStarted(10000));
    const QString login = window_while_running("^Velkor 登录$", 120000);
    ASSERT_FALSE(login.isEmpty()) << "no login dialog; " << log().toStdString();
    std::printf("[ note ] velkor.exe showed the login dialog %lld ms after it was started\n",
                (long long)startup.elapsed());
    // The dialog waits for the service the program brings up, then takes input.
    ASSERT_TRUE(wait_while_running([] { return probe_service(LOCAL_URL, 500) == ServiceProbe::velkor; }, 60000))
        << "the program did not bring up velkor-server.exe; " << log().toStdString();
    std::printf("[ note ] its velkor-server.exe answered %lld ms after the start\n", (long long)startup.elapsed());
    ASSERT_NO_FATAL_FAILURE(print_amx_permission_answers());
    pause_ms(1500);
    save_shot("login");

    // Registration, typed and clicked: the fields and buttons lie in the right half of the dialog.
    const QRect dialog = window_geometry(login);
    ASSERT_TRUE(dialog.isValid());
    const int column = dialog.left() + dialog.width() / 2 + 30;
    QImage shot = grab_screen();
    const auto fields = runs_of(shot, column, dialog.top(), dialog.bottom(), FIELD_BG, 8);
    const auto buttons = runs_of(shot, column, dialog.top(), dialog.bottom(), BUTTON_BG, 8);
    ASSERT_EQ(fields.size(), 2u) << "the user name and password fields";
    ASSERT_EQ(buttons.size(), 1u) << "the button row";
    click_at(QPoint(column, (fields[0].first + fields[0].second) / 2));
    run("xdotool", {"type", "--delay", "80", "wine_player"});
    click_at(QPoint(column, (fields[1].first + fields[1].second) / 2));
    run("xdotool", {"type", "--delay", "80", "wine-password-1"});
    pause_ms(300);
    save_shot("login_typed");
    // "注册并登录" is the right-hand button of the row.
    click_at(QPoint(dialog.right() - 40, (buttons[0].first + buttons[0].second) / 2));

    const QString id = window_while_running("^Velkor$", 60000);
    ASSERT_FALSE(id.isEmpty()) << "no main window after registering; " << log().toStdString();
    EXPECT_TRUE(wait_for_window_gone("^Velkor 登录$", 5000));
    const QRect win = window_geometry(id);
    ASSERT_TRUE(win.isValid());

    // The sample comps arrive and the first one fills the pick area; the overlay marks its
    // heroes' slots with the badge the package carries.
    const QColor badge = QImage(program_dir + "/assets/shop_hint_badge.png").pixelColor(26, 26);
    ASSERT_TRUE(badge.isValid());
    const bool first_marked = wait_while_running([&] { return badges_on(TARGET_SLOTS, badge); }, 60000);
    save_shot("main_window");
    ASSERT_TRUE(first_marked) << log().toStdString();
    EXPECT_EQ(buys(), 0) << "auto-pick is off at start";

    // Comps chosen with the mouse: the second one, then the first one again, whose targets are
    // marked once more.
    const int updates = pick_list_updates();
    choose_comp(win, 1);
    ASSERT_TRUE(wait_while_running([&] { return pick_list_updates() > updates; }, 10000)) << log().toStdString();
    pause_ms(500);
    save_shot("second_comp");
    choose_comp(win, 0);
    ASSERT_TRUE(wait_while_running([&] { return pick_list_updates() > updates + 1; }, 10000)) << log().toStdString();
    ASSERT_TRUE(wait_while_running([&] { return badges_on(TARGET_SLOTS, badge); }, 15000)) << log().toStdString();
    save_shot("first_comp_again");
    EXPECT_TRUE(shop_presses().empty()) << "the program's own windows took every click";

    // The auto-pick switch, clicked: buying starts, and every press reaches a target slot's buy
    // point exactly, each followed by its release there.
    click_at(win.topLeft() + QPoint(SWITCH_X, CONTROL_ROW_Y));
    ASSERT_TRUE(wait_while_running(
        [&] {
            int downs = 0;
            for (const auto &p : shop_presses()) downs += p.first;
            return downs >= 4;
        },
        20000))
        << log().toStdString();
    save_shot("auto_pick_on");
    // The targets stay in the shop picture, so every scan buys them again; after each scan's clicks
    // the pointer is back where the player left it (on the switch), not on a buy point.
    const QPoint player = win.topLeft() + QPoint(SWITCH_X, CONTROL_ROW_Y);
    int at_player = 0, on_buy_point = 0;
    QStringList seen;
    for (int sample = 0; sample < 10; ++sample) {
        pause_ms(300);
        const QPoint p = pointer_location();
        seen << QStringLiteral("%1,%2").arg(p.x()).arg(p.y());
        if (p == player) ++at_player;
        if (std::find(picture.buy_points.begin(), picture.buy_points.end(), p) != picture.buy_points.end())
            ++on_buy_point;
    }
    std::fprintf(stderr, "pointer before the buys %d,%d; sampled while buying: %s\n", player.x(), player.y(),
                 qPrintable(seen.join(' ')));
    EXPECT_GE(at_player, 8) << "pointer samples: " << seen.join(' ').toStdString();
    EXPECT_LE(on_buy_point, 2) << "pointer samples: " << seen.join(' ').toStdString();
    // Off again. The buy clicks move the pointer too: one that falls between the test's press and
    // release takes the release away, and the switch stays on. So the test clicks until the
    // presses stop, as a person would click again.
    bool stopped = false;
    for (int attempt = 0; attempt < 4 && !stopped; ++attempt) {
        click_at(win.topLeft() + QPoint(SWITCH_X, CONTROL_ROW_Y));
        pause_ms(500);
        const size_t count = shop_presses().size();
        pause_ms(2000);
        stopped = shop_presses().size() == count;
    }
    ASSERT_TRUE(stopped) << "auto-pick did not switch off; " << log().toStdString();
    const auto presses = shop_presses();
    std::set<int> hit;
    for (size_t i = 0; i < presses.size(); ++i) {
        const QPoint p = presses[i].second;
        const auto slot = std::find(picture.buy_points.begin(), picture.buy_points.end(), p);
        ASSERT_NE(slot, picture.buy_points.end()) << "a press at " << p.x() << "," << p.y() << " is on no buy point";
        const int index = int(slot - picture.buy_points.begin());
        EXPECT_TRUE(TARGET_SLOTS.count(index)) << "slot " << index << " holds no target";
        hit.insert(index);
        if (presses[i].first) {
            ASSERT_LT(i + 1, presses.size());
            EXPECT_FALSE(presses[i + 1].first) << "a press without its release";
            EXPECT_EQ(presses[i + 1].second, p);
        }
    }
    EXPECT_EQ(hit, TARGET_SLOTS);
    EXPECT_TRUE(buys() > 0) << log().toStdString();

    // The close button ends the program.
    click_at(win.topLeft() + QPoint(win.width() - 1 - 10 - 14, 24));
    const bool ended = app.waitForFinished(20000);
    if (!ended) save_shot("close_failed");
    EXPECT_TRUE(ended) << "velkor.exe kept running; its window "
                       << (wait_for_window_gone("^Velkor$", 100) ? "had closed" : "was still shown") << "; "
                       << log().toStdString();
    EXPECT_TRUE(wait_for([] { return probe_service(LOCAL_URL, 500) == ServiceProbe::nothing; }, 15000))
        << "the velkor-server.exe the program started is still there";
    QFile stop(work + "/shop/stop");
    stop.open(QIODevice::WriteOnly);
    EXPECT_TRUE(shop.waitForFinished(10000));
}

}  // namespace
}  // namespace velkor
