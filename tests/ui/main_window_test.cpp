/*
 * Checks the main window's title bar, its plain-text labels, its width and compact mode, the share
 * page, the pin flags, opacity, screen clamping, title-bar dragging and the services it is given.
 * It reaches the window's parts through its widgets() accessor and its private steps through
 * peer(). Most tests write the settings and session files into a TempDataDir before building a
 * MainWindow, because the window only sees what is on disk when it is built. The window gets a
 * CommunityClient aimed at a local TestServer. Tests call settle() after a toggle when they check
 * sizes that the window adjusts later.
 */
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "shop/hotkey_manager_test_peer.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "velkor/ui/shell/login_dialog.h"
#include "velkor/core/community/community_client.h"
#include "velkor/core/shop/auto_picker.h"
#include "velkor/core/shop/global_hotkey_manager.h"
#include "velkor/ui/main_window/main_window.h"
#include "velkor/ui/main_window/bot_panel.h"
#include "velkor/ui/shell/title_bar.h"
#include "velkor/core/base/settings.h"
#include "support/main_window_peer.h"

using namespace velkor;
using velkor::test::TempDataDir;
using velkor::test::TestServer;

namespace {

// gtest builds a new fixture for each test, so every test gets an empty data directory and its own
// server.
class MainWindowTest : public ::testing::Test {
protected:
    TempDataDir dir;
    TestServer server;

    // Writes the raw JSON as the whole settings file, so keys left out keep their defaults; call
    // it before building the window.
    void write_settings(const QByteArray &json) { velkor::test::write_test_file(dir.config().settings_path, json); }
    // Wraps the user object in a stored session, e.g. store_user(R"({"nickname": "A"})") writes
    // {"token": "t", "user": {"nickname": "A"}}.
    void store_user(const QByteArray &user) {
        velkor::test::write_test_file(dir.config().session_path, R"({"token": "t", "user": )" + user + "}");
    }
    // Tests declare the client before the window, which only gets its raw pointer, so the window
    // is destroyed first.
    std::unique_ptr<CommunityClient> client() {
        return std::make_unique<CommunityClient>(QString::fromStdString(server.base_url()), dir.config().session_path);
    }
    // Primary screen's free area shrunk by 12 px on every side; e.g. 1920x1040 at the origin gives
    // 12,12 with size 1896x1016.
    static QRect area() { return QGuiApplication::primaryScreen()->availableGeometry().adjusted(12, 12, -12, -12); }
    static void settle() { QTest::qWait(80); }  // lets both scheduled size adjustments run
};

TEST_F(MainWindowTest, FrameTitleFlagsAndTitleBar) {
    auto c = client();
    MainWindow window(c.get());
    EXPECT_EQ(window.windowTitle(), "Velkor");
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(window.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(window.centralWidget()->objectName(), "root");
    EXPECT_EQ(window.widgets().title_bar->objectName(), "titleBar");
    EXPECT_EQ(window.widgets().footer->objectName(), "footer");
    EXPECT_EQ(window.widgets().footer->alignment(), Qt::AlignRight | Qt::AlignVCenter);

    TitleBar *bar = window.widgets().title_bar;
    struct Button {
        QPushButton *button;
        const char *text, *tooltip, *name;
    };
    // Each title button's glyph, tooltip and object name; only the share button has its own object
    // name.
    for (const Button &b :
         {Button{bar->pin, "🔒", "窗口置顶", "titleButton"},
          Button{bar->share, "社区交流", "打开社区交流区", "titleCommunityButton"},
          Button{bar->settings, "⚙", "设置", "titleButton"}, Button{bar->minimize, "—", "折叠到标题栏", "titleButton"},
          Button{bar->close, "×", "关闭", "titleButton"}}) {
        EXPECT_EQ(b.button->text(), QString::fromUtf8(b.text));
        EXPECT_EQ(b.button->toolTip(), QString::fromUtf8(b.tooltip));
        EXPECT_EQ(b.button->objectName(), b.name);
    }
    // The composition selector sits in the title bar's centre slot.
    EXPECT_EQ(bar->center_widget(), window.widgets().comp_filter);
}

TEST_F(MainWindowTest, UserBadgeShowsUsernameElseNicknameElseNothing) {
    struct Case {
        QByteArray user;
        QString shown;
    };
    // Username wins even when a nickname is present; with neither, the badge is empty.
    for (const Case &c : {Case{R"({"username": "amy", "nickname": "A"})", "amy"},
                          Case{R"({"nickname": "阿米"})", "阿米"}, Case{R"({})", ""}}) {
        store_user(c.user);
        auto cl = client();
        MainWindow window(cl.get());
        window.show();
        EXPECT_EQ(window.widgets().title_bar->user->text(), c.shown);
        // Visibility is only meaningful after show(), since an unshown widget never reports
        // visible.
        EXPECT_EQ(window.widgets().title_bar->user->isVisible(), !c.shown.isEmpty());
    }
}

// Texts from the services are shown as they are, never read as markup.
TEST_F(MainWindowTest, OutsideTextIsShownLiterally) {
    const QString markup = QStringLiteral("<img src=x>");
    store_user(R"({"username": "<img src=x>"})");
    auto cl = client();
    MainWindow window(cl.get());
    window.show();
    window.widgets().footer->setText(QStringLiteral("版本 ") + markup);
    // The cast gives the initializer list a single element type.
    for (QLabel *label : {window.widgets().title_bar->user, static_cast<QLabel *>(window.widgets().footer)}) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
        EXPECT_TRUE(label->text().contains(markup)) << label->objectName().toStdString();
        // Drawn as eleven characters, not as a (missing) picture.
        EXPECT_GT(label->sizeHint().width(), label->fontMetrics().horizontalAdvance(markup) - 2);
    }
    // The error dialog's title and body must be plain text too, found by their object names.
    MessageDialog dialog(QStringLiteral("登录失败"), markup);
    auto *body = dialog.findChild<QLabel *>("messageBody");
    ASSERT_TRUE(body);
    EXPECT_EQ(body->textFormat(), Qt::PlainText);
    EXPECT_EQ(body->text(), markup);
    EXPECT_EQ(dialog.findChild<QLabel *>("messageTitle")->textFormat(), Qt::PlainText);
}

TEST_F(MainWindowTest, WidthFollowsSettingsAndCompactMode) {
    // The setting fixes the width: minimum, maximum and actual width all equal it.
    for (int width : {560, 640, 760}) {
        write_settings(R"({"window_width": )" + QByteArray::number(width) + "}");
        auto c = client();
        MainWindow window(c.get());
        window.show();
        EXPECT_EQ(window.width(), width);
        EXPECT_EQ(window.minimumWidth(), width);
        EXPECT_EQ(window.maximumWidth(), width);

        // The first click enters compact mode: fixed compact width, everything but the title bar
        // hidden, and the button turns into an expand glyph.
        window.widgets().title_bar->minimize->click();
        EXPECT_TRUE(window.compact_mode());
        EXPECT_EQ(window.width(), MainWindow::COMPACT_WINDOW_WIDTH);
        EXPECT_FALSE(window.widgets().bot_panel->isVisible());
        EXPECT_FALSE(window.widgets().footer->isVisible());
        EXPECT_FALSE(window.widgets().title_bar->share->isVisible());
        EXPECT_FALSE(window.widgets().comp_filter->isVisible());
        EXPECT_EQ(window.widgets().title_bar->minimize->text(), "▾");
        EXPECT_EQ(window.widgets().title_bar->minimize->toolTip(), "展开窗口");
        // Compact height equals the central widget's size hint, checked before the scheduled
        // adjustments run.
        EXPECT_EQ(window.height(), window.centralWidget()->sizeHint().height());
        settle();
        const QLabel *title = window.widgets().title_bar->findChild<QLabel *>("appTitle");
        EXPECT_GE(title->width(), title->sizeHint().width()) << "the app title is cut";

        // The second click leaves compact mode and brings back the width from the settings.
        window.widgets().title_bar->minimize->click();
        settle();
        EXPECT_EQ(window.width(), width);
        EXPECT_TRUE(window.widgets().bot_panel->isVisible());
        EXPECT_TRUE(window.widgets().footer->isVisible());
        EXPECT_EQ(window.widgets().title_bar->minimize->text(), "—");
    }
}

TEST_F(MainWindowTest, TheSelectorTakesTheTitleBarsFreeWidth) {
    for (int width : {560, 640, 760}) {
        // Tags every failure with the width of the loop pass.
        SCOPED_TRACE(width);
        write_settings(R"({"window_width": )" + QByteArray::number(width) + "}");
        store_user(R"({"username": "玩家一号"})");
        auto c = client();
        MainWindow window(c.get());
        window.show();
        settle();
        const TitleBar *bar = window.widgets().title_bar;
        const QRect selector = window.widgets().comp_filter->geometry();
        // Nothing but the layout's 8 px spacing between the selector and the buttons.
        EXPECT_EQ(bar->pin->geometry().left() - selector.right() - 1, 8);
        EXPECT_EQ(selector.left() - bar->user->geometry().right() - 1, 8);
        // Compact mode still pushes its buttons to the right edge.
        bar->minimize->click();
        settle();
        // bar->width() - 1 is the bar's last pixel column, so the close button ends 10 px inside
        // it.
        EXPECT_EQ(bar->close->geometry().right(), bar->width() - 1 - 10);
        bar->minimize->click();
        settle();
    }
}

TEST_F(MainWindowTest, AppliedWidthIsKeptThroughCompactMode) {
    auto c = client();
    MainWindow window(c.get());
    window.show();
    peer(window).toggle_compact_mode();
    // A width applied in compact mode is kept but not used until compact mode ends.
    peer(window).apply_window_width(760);
    EXPECT_EQ(window.width(), MainWindow::COMPACT_WINDOW_WIDTH);
    peer(window).toggle_compact_mode();
    EXPECT_EQ(window.width(), 760);
}

TEST_F(MainWindowTest, SharePageSwitching) {
    auto c = client();
    MainWindow window(c.get());
    window.show();
    window.widgets().title_bar->share->click();
    settle();
    EXPECT_TRUE(window.widgets().share_page->isVisible());
    EXPECT_FALSE(window.widgets().bot_panel->isVisible());
    EXPECT_FALSE(window.widgets().footer->isVisible());
    EXPECT_TRUE(window.widgets().title_bar->share->property("active").toBool());
    // 72 % of the free screen height, at least 420; e.g. 1040 gives int(748.8) = 748, 500 gives
    // 360 and so 420.
    const int expected = std::max(420, int(0.72 * QGuiApplication::primaryScreen()->availableGeometry().height()));
    EXPECT_EQ(window.widgets().share_page->height(), expected);
    // The window also holds the title bar, so it is at least as tall as the page.
    EXPECT_GE(window.height(), expected);

    window.widgets().title_bar->share->click();
    settle();
    EXPECT_FALSE(window.widgets().share_page->isVisible());
    EXPECT_TRUE(window.widgets().bot_panel->isVisible());
    EXPECT_TRUE(window.widgets().footer->isVisible());
    EXPECT_FALSE(window.widgets().title_bar->share->property("active").toBool());

    // Collapsing with the share page open closes it; expanding shows the main face.
    peer(window).show_share_page();
    // Collapsing closes the share page and clears its button's mark, so expanding shows the bot
    // panel instead.
    peer(window).toggle_compact_mode();
    EXPECT_FALSE(window.widgets().share_page->isVisible());
    EXPECT_FALSE(window.widgets().title_bar->share->property("active").toBool());
    peer(window).toggle_compact_mode();
    settle();
    EXPECT_FALSE(window.widgets().share_page->isVisible());
    EXPECT_TRUE(window.widgets().bot_panel->isVisible());
}

TEST_F(MainWindowTest, PinStartsMarkedAndToggles) {
    auto c = client();
    MainWindow window(c.get());
    window.show();
    EXPECT_TRUE(window.always_on_top());
    EXPECT_TRUE(window.widgets().title_bar->pin->property("active").toBool());
    window.widgets().title_bar->pin->click();
    EXPECT_FALSE(window.always_on_top());
    // Clearing the on-top flag keeps the frameless one. Changing window flags hides a Qt window,
    // so the test also checks that it is shown again.
    EXPECT_FALSE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(window.widgets().title_bar->pin->property("active").toBool());
    EXPECT_TRUE(window.isVisible());
    window.widgets().title_bar->pin->click();
    EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window.widgets().title_bar->pin->property("active").toBool());
}

TEST_F(MainWindowTest, OpacityFromSettings) {
    // The setting is a percentage: 55 becomes opacity 0.55.
    write_settings(R"({"window_opacity": 55})");
    auto c = client();
    MainWindow window(c.get());
    EXPECT_NEAR(window.windowOpacity(), 0.55, 0.01);
    peer(window).set_window_opacity(20);
    EXPECT_NEAR(window.windowOpacity(), 0.20, 0.01);
}

TEST_F(MainWindowTest, KeptInsideThePrimaryScreen) {
    auto c = client();
    MainWindow window(c.get());
    window.show();
    const QRect a = area();
    window.move(-400, -300);
    // Far above and left of the area, the window lands on the area's top-left corner.
    peer(window).adjust_size();
    EXPECT_EQ(window.pos(), a.topLeft());
    window.move(5000, 4000);  // past the right and bottom edges, as on a second screen
    peer(window).adjust_size();
    // Past the right and bottom edges, the window is pulled back until its far edges meet the
    // area's edges.
    EXPECT_EQ(window.x(), a.left() + a.width() - window.width());
    EXPECT_EQ(window.y(), a.top() + a.height() - window.height());
    window.move(a.left() + 30, a.top() + 40);
    // A window already inside stays where it is.
    peer(window).ensure_on_screen();
    EXPECT_EQ(window.pos(), QPoint(a.left() + 30, a.top() + 40));
    // Taller than the area: sticks to the top margin.
    window.setFixedHeight(a.height() + 200);
    window.move(a.left() + 10, 300);
    peer(window).ensure_on_screen();
    // With the window taller than the area, only the top edge can be kept, so y is the area's top.
    EXPECT_EQ(window.y(), a.top());
}

TEST_F(MainWindowTest, DraggingTheTitleBarMovesTheWindow) {
    auto c = client();
    MainWindow window(c.get());
    window.show();
    window.move(100, 100);
    QPoint start = window.pos();
    QWidget *bar = window.widgets().title_bar;
    const QPoint press(bar->width() / 2, bar->height() / 2);
    // The press starts the drag; the move carries Qt::NoButton as its own button and
    // Qt::LeftButton as the held buttons.
    QMouseEvent down(QEvent::MouseButtonPress, press, bar->mapToGlobal(press), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(bar, &down);
    QMouseEvent move(QEvent::MouseMove, press + QPoint(30, 20), bar->mapToGlobal(press) + QPoint(30, 20), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(bar, &move);
    EXPECT_EQ(window.pos(), start + QPoint(30, 20));
    QMouseEvent up(QEvent::MouseButtonRelease, press, bar->mapToGlobal(press), Qt::LeftButton, {}, {});
    QApplication::sendEvent(bar, &up);
    QMouseEvent after(QEvent::MouseMove, press + QPoint(60, 60), bar->mapToGlobal(press) + QPoint(60, 60), Qt::NoButton,
                      Qt::LeftButton, {});
    QApplication::sendEvent(bar, &after);
    // After the release, a move that still reports the left button held does not move the window.
    // So the drag follows press and release, not button state.
    EXPECT_EQ(window.pos(), start + QPoint(30, 20));

    // Letting go keeps the place for the next start.
    EXPECT_EQ(SettingsStore().load().window_position(), std::optional<QPoint>(start + QPoint(30, 20)));
    window.close();
    // A new window built after close() reads the saved position.
    MainWindow again(c.get());
    again.show();
    // Lets the show finish before the position is read.
    QApplication::processEvents();
    EXPECT_EQ(again.pos(), start + QPoint(30, 20));
}

TEST(TitleBarDrag, TheBarStaysOnTheScreen) {
    const QRect area(0, 0, 1920, 1040);
    const QSize window(640, 500);
    struct Case {
        QPoint wanted, expected;
    };
    // keep_bar_on_screen keeps 120 px of the bar inside at the sides and the whole 48 px bar
    // height inside at the top and bottom. E.g. x -600 with width 640 gives -520, and y 1100 gives
    // 1040 - 48 = 992.
    for (const Case &c : {Case{{100, 100}, {100, 100}},          // inside: unchanged
                          Case{{-600, 50}, {120 - 640, 50}},     // 120 px of the bar stay at the left
                          Case{{1900, 50}, {1920 - 120, 50}},    // and at the right
                          Case{{300, -40}, {300, 0}},            // never above the top
                          Case{{300, 1100}, {300, 1040 - 48}}})  // the whole bar above the bottom
        EXPECT_EQ(TitleBar::keep_bar_on_screen(c.wanted, window, 48, area), c.expected)
            << c.wanted.x() << "," << c.wanted.y();
    // A narrow (compact) window keeps its whole width.
    EXPECT_EQ(TitleBar::keep_bar_on_screen({-500, 10}, QSize(100, 48), 48, area), QPoint(0, 10));
}

TEST_F(MainWindowTest, ClosingWritesNoFile) {
    auto c = client();
    auto window = std::make_unique<MainWindow>(c.get());
    window->show();
    window->close();
    // Closing saves nothing when no setting changed, and stops listening for global hotkeys.
    EXPECT_FALSE(QFile::exists(dir.config().settings_path));
    EXPECT_FALSE(window->shop().hotkeys().is_listening());
}

TEST_F(MainWindowTest, WorksWithTheServicesItIsGiven) {
    auto c = client();
    // Engine, picker and hotkey manager are declared outside the block so they outlive the window.
    OCREngine engine;
    AutoPicker picker(engine);
    GlobalHotkeyManager keys;
    {
        // The window uses the given objects instead of building its own, as the pointer checks
        // below show.
        MainWindow window(MainWindowServices{c.get(), &picker, &keys});
        EXPECT_EQ(&window.shop().picker(), &picker);
        EXPECT_EQ(&window.shop().hotkeys(), &keys);
        EXPECT_EQ(window.community(), c.get());
        // The auto-pick key of the given manager reaches the window's switch: without regions it
        // asks for them.
        QSignalSpy asked(&window.shop(), &ShopController::status_requested);
        GlobalHotkeyManagerTestPeer::dispatch(keys, "x");
        ASSERT_EQ(asked.count(), 1);
        // With no shop regions calibrated, the auto-pick switch only asks for a status line, and
        // the bot panel shows it.
        EXPECT_EQ(asked.first().at(0).toString(), QStringLiteral("请先在设置中标定商店区域"));
        EXPECT_EQ(window.widgets().bot_panel->status_line()->text(), QStringLiteral("请先在设置中标定商店区域"));
        // The block ends here, destroying the window before the last dispatch; that dispatch must
        // not reach it.
        window.close();
    }
    // The window gone, its keys are gone with it.
    GlobalHotkeyManagerTestPeer::dispatch(keys, "x");
}

}  // namespace
