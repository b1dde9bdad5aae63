// Starts the real program on the test display and drives it as a user would, with xdotool.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "e2e/desktop.h"
#include "support/qt_printers.h"
#include "support/test_server.h"

using velkor::test::run;
using velkor::test::TestServer;
using velkor::test::wait_for_window;

namespace {

void test_write(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class StartupTest : public ::testing::Test {
protected:
    TestServer server;
    QTemporaryDir data;
    QProcess app;

    void SetUp() override { ASSERT_EQ(qgetenv("QT_QPA_PLATFORM"), "xcb") << "runs on the Xvfb display"; }
    void TearDown() override {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(3000);
        }
    }
    void launch(const QString &data_dir = {}, const QString &data_url = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VELKOR_APP_DATA_DIR", data_dir.isEmpty() ? data.path() : data_dir);
        env.insert("VELKOR_APP_API_URL", QString::fromStdString(server.base_url()));
        env.insert("VELKOR_DATA_API_URL", data_url.isEmpty() ? QString::fromStdString(server.base_url()) : data_url);
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::SeparateChannels);
        app.start(QStringLiteral(VELKOR_APP_PATH), {});
        ASSERT_TRUE(app.waitForStarted(5000));
    }
    void expect_clean_exit() {
        ASSERT_TRUE(app.waitForFinished(10000)) << "the program kept running";
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), 0);
    }
};

TEST_F(StartupTest, WithoutStoredLoginTheLoginDialogOpensAndClosingItEnds) {
    launch();
    const QString id = wait_for_window("^Velkor 登录$");
    ASSERT_FALSE(id.isEmpty()) << "no login dialog";
    EXPECT_EQ(server.count("/api/v1/me"), 0u);  // nothing to validate
    EXPECT_TRUE(QFile::exists(data.filePath("data/cache/images")));
    // Escape rejects the dialog, which ends the program.
    run("xdotool", {"windowfocus", "--sync", id});
    run("xdotool", {"key", "--window", id, "Escape"});
    expect_clean_exit();
}

TEST_F(StartupTest, StoredLoginOpensTheFramelessMainWindowAndItsCloseButtonEnds) {
    server.set_json("GET", "/api/v1/me", R"({"user": {"username": "amy"}})");
    {
        QFile session(data.filePath("session.json"));
        ASSERT_TRUE(session.open(QIODevice::WriteOnly));
        session.write(R"({"token": "tok-e2e", "user": {}})");
    }
    launch();
    const QString id = wait_for_window("^Velkor$");
    ASSERT_FALSE(id.isEmpty()) << "no main window";
    auto me = server.requests_to("/api/v1/me");
    ASSERT_EQ(me.size(), 1u);
    EXPECT_EQ(me[0].header("Authorization"), "Bearer tok-e2e");

    // Frameless: the Motif hints (flags, functions, decorations, ...) set the decorations field to 0.
    const QString hints = run("xprop", {"-id", id, "_MOTIF_WM_HINTS"});
    const QStringList fields = hints.section(" = ", 1).split(", ");
    ASSERT_GE(fields.size(), 3) << hints.toStdString();
    EXPECT_TRUE(fields[0].toUInt(nullptr, 16) & 0x2) << hints.toStdString();
    EXPECT_EQ(fields[2].toUInt(nullptr, 16), 0u) << hints.toStdString();
    // Stays on top: the state asks the window manager to keep it above others.
    EXPECT_TRUE(run("xprop", {"-id", id, "_NET_WM_STATE"}).contains("_NET_WM_STATE_ABOVE"));
    EXPECT_FALSE(wait_for_window("^Velkor 登录$", 200).size());

    // The close button sits at the right end of the title bar.
    const QString geometry = run("xdotool", {"getwindowgeometry", id});
    const int width = geometry.section("Geometry: ", 1).section('x', 0, 0).toInt();
    ASSERT_GT(width, 0) << geometry.toStdString();
    run("xdotool", {"mousemove", "--window", id, QString::number(width - 1 - 10 - 14), "24", "click", "1"});
    expect_clean_exit();
}

// A data service that takes the connection and never answers: the window's remote load waits on
// it, and closing the window still ends the program at once.
TEST_F(StartupTest, ClosingTheWindowEndsTheProgramWhileADataLoadHangs) {
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(silent, 16), 0);  // connections complete in the backlog and are never read
    socklen_t length = sizeof address;
    ::getsockname(silent, reinterpret_cast<sockaddr *>(&address), &length);

    server.set_json("GET", "/api/v1/me", R"({"user": {"username": "amy"}})");
    test_write(data.filePath("session.json"), R"({"token": "tok-e2e", "user": {}})");
    launch({}, QStringLiteral("http://127.0.0.1:%1").arg(ntohs(address.sin_port)));
    const QString id = wait_for_window("^Velkor$");
    ASSERT_FALSE(id.isEmpty()) << "no main window";
    QThread::msleep(1500);  // the cached load is over and the remote one waits for its answer

    const QRect frame = velkor::test::window_geometry(id);
    ASSERT_GT(frame.width(), 0);
    // The close button sits at the right end of the title bar.
    velkor::test::click_at(QPoint(frame.x() + frame.width() - 1 - 10 - 14, frame.y() + 24));
    QElapsedTimer closing;
    closing.start();
    ASSERT_TRUE(app.waitForFinished(2000)) << "still running 2 s after the window was closed";
    std::printf("[ note ] the program ended %lld ms after the close click\n", (long long)closing.elapsed());
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    ::close(silent);
}

TEST_F(StartupTest, DataFolderThatCannotBeCreatedEndsStartWithoutWindow) {
    {
        QFile blocker(data.filePath("file"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    launch(data.filePath("file/Velkor"));
    ASSERT_TRUE(app.waitForFinished(10000));
    EXPECT_NE(app.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(app.readAllStandardError()).contains("file/Velkor"));
    EXPECT_TRUE(wait_for_window("Velkor", 100).isEmpty());
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
