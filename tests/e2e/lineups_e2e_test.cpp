// A lineup code pasted through the clipboard, saved under a name and applied again after a
// restart, in the real program on the test display, driven with xdotool.
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "desktop.h"
#include "server/running_server.h"
#include "velkor/core/community/community_client.h"
#include "velkor/core/data/lineup_code.h"
#include "velkor/core/data/saved_lineup_store.h"

using namespace velkor;
using namespace velkor::test;

namespace {

const std::string SAMPLE = VELKOR_TEST_SOURCE_DIR "/../server/sample/";

// Positions in the main window, whose layout is fixed at the default width of 640: the control
// row's buttons counted from its right end, the selector in the title bar, the pick area.
constexpr int CONTROL_ROW_Y = 83;
QPoint in_window(const QRect &window, int x, int y) { return window.topLeft() + QPoint(x, y); }
QPoint control_button(const QRect &window, int from_right) {
    // From the right: 清除 (54 px), then 58-px buttons (保存, or 删除 and 保存), then 导入码 (64 px);
    // 7 px apart, 12 px from the panel's edge.
    const int clear_left = window.width() - 12 - 54;
    if (from_right == 0) return in_window(window, clear_left + 27, CONTROL_ROW_Y);
    const int left = clear_left - from_right * (58 + 7);
    return in_window(window, left + 29, CONTROL_ROW_Y);
}
QPoint import_button(const QRect &window, bool delete_shown) {
    const int left = window.width() - 12 - 54 - 7 - (delete_shown ? 2 : 1) * (58 + 7) - 64;
    return in_window(window, left + 32, CONTROL_ROW_Y);
}
// The slots, the logo and the trait row: what the pick area shows of its heroes. The comp's
// action buttons at the right end of the trait row are blanked (a saved lineup hides them).
QImage pick_area_of(const QImage &screen, const QRect &window) {
    QImage area = screen.copy(QRect(window.x() + 14, window.y() + 104, window.width() - 28, 222));
    QPainter(&area).fillRect(QRect(area.width() - 170, 172, 170, 50), Qt::black);
    return area;
}

void key(const QString &name) {
    run("xdotool", {"keydown", name});
    QTest::qWait(80);
    run("xdotool", {"keyup", name});
    QTest::qWait(200);
}

class LineupsE2eTest : public ::testing::Test {
protected:
    LineupsE2eTest()
        : service(server::DataDocuments::from_analysis(SAMPLE + "analysis.json", SAMPLE + "static.json")) {}

    void SetUp() override {
        ASSERT_EQ(qgetenv("QT_QPA_PLATFORM"), "xcb") << "runs on the Xvfb display";
        CommunityClient client(service.qbase_url(), data.filePath("session.json"));
        client.register_account("e2e_lineups", "secret-e2e-1");  // stores the login the program starts with
        ASSERT_TRUE(QFile::exists(data.filePath("session.json")));
    }
    void TearDown() override {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(3000);
        }
    }
    // Starts the program and waits for its window and its first comp.
    QRect launch() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VELKOR_APP_DATA_DIR", data.path());
        env.insert("VELKOR_APP_API_URL", service.qbase_url());
        env.insert("VELKOR_DATA_API_URL", service.qbase_url());
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(VELKOR_APP_PATH), {});
        EXPECT_TRUE(app.waitForStarted(5000));
        id = wait_for_window("^Velkor$");
        EXPECT_FALSE(id.isEmpty()) << "no main window";
        QTest::qWait(2500);  // the data load applies the first comp
        return window_geometry(id);
    }
    void close_program(const QRect &window) {
        click_at(in_window(window, window.width() - 1 - 10 - 14, 24));
        ASSERT_TRUE(app.waitForFinished(10000));
        EXPECT_EQ(app.exitCode(), 0);
    }
    QImage pick_area_pixels(const QRect &window) { return pick_area_of(grab_screen(), window); }
    QString lineups_path() const { return data.filePath("saved_lineups.json"); }

    RunningServer service;
    QTemporaryDir data;
    QProcess app;
    QString id;
};

TEST_F(LineupsE2eTest, PastedCodeIsImportedSavedAndAppliedAfterARestart) {
    const QStringList heroes{"TFT17_Jhin", "TFT17_Jinx", "TFT17_Zed"};
    QRect window = launch();
    const QImage comp_shown = pick_area_pixels(window);

    // Copied from a chat: the program reads the clipboard that this process owns.
    QGuiApplication::clipboard()->setText("来抄作业：" + encode_set17_team_planner_code(heroes) + " 谢谢");
    click_at(import_button(window, false));
    QTest::qWait(800);
    // The import's result shows whole over the pick area for a few seconds; the pick area itself
    // is compared once it has gone.
    QTest::qWait(5500);
    const QImage imported = pick_area_pixels(window);
    EXPECT_NE(imported, comp_shown) << "the pick area did not change";

    click_at(control_button(window, 1));  // 保存
    const QString naming = wait_for_window("^保存阵容$", 5000);
    ASSERT_FALSE(naming.isEmpty()) << "no naming dialog";
    run("xdotool", {"type", "--delay", "60", "e2e lineup"});  // replaces the selected default name
    key("Return");
    ASSERT_TRUE(wait_for_window_gone("^保存阵容$"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(lineups_path()); }, 5000));
    std::vector<SavedLineup> saved = SavedLineupStore(lineups_path()).load();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].name, "e2e lineup");
    QStringList keys;
    for (const LineupHero &row : saved[0].heroes) keys.append(row.key);
    EXPECT_EQ(keys, heroes);  // what the pick area held
    close_program(window);

    // After a restart the window comes back with its last choice, the saved lineup; it is also
    // the last entry of the selector, in "我的阵容", and choosing it fills the pick area as it was
    // and shows the delete button.
    window = launch();
    EXPECT_EQ(pick_area_pixels(window), imported);             // the remembered lineup
    click_at(in_window(window, window.width() / 2 - 40, 24));  // the selector field
    QTest::qWait(400);
    key("End");
    key("Return");
    QTest::qWait(800);
    const QImage applied = pick_area_pixels(window);
    EXPECT_EQ(applied, imported);

    click_at(control_button(window, 1));  // 删除, now shown beside 保存
    const QString question = wait_for_window("^删除阵容$", 5000);
    ASSERT_FALSE(question.isEmpty()) << "the lineup is not the current one";
    key("Escape");
    ASSERT_TRUE(wait_for_window_gone("^删除阵容$"));
    EXPECT_EQ(SavedLineupStore(lineups_path()).load(), saved);
    close_program(window);
}

}  // namespace
