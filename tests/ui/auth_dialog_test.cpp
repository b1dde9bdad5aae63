/*
 * Tests MessageDialog and LoginDialog on their own: fixed sizes and texts, the body a login sends,
 * how a service error is shown, and the dialog's state while a request is still outstanding. Login
 * and registration answer from pool threads, so the tests turn the event loop with wait_until
 * until a result appears. MessageCatcher reads and closes the modal MessageDialog that a failed
 * request opens, since that dialog's own loop would otherwise hold up the test. SilentService
 * gives a loopback port that accepts connections but never replies, keeping a request pending for
 * as long as a test needs.
 */
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/test_server.h"
#include "velkor/ui/shell/login_dialog.h"
#include "velkor/core/community/community_client.h"

using namespace velkor;
using velkor::test::CannedResponse;
using velkor::test::reply;
using velkor::test::TempDataDir;
using velkor::test::TestServer;

namespace {

// Reads and closes the message dialog that the next click opens (it runs its own event loop).
struct MessageCatcher {
    // Copies of the caught dialog's window title and label texts; `seen` becomes true once they
    // are filled.
    QString window_title, heading, body;
    bool seen = false;
    // Must be armed before the click. The zero-delay timer fires only from inside the event loop
    // that the click's dialog runs.
    void arm() {
        QTimer::singleShot(0, [this] { poll(); });
    }
    void poll() {
        // activeModalWidget is the top modal window; anything that is not a MessageDialog is
        // treated as not opened yet.
        auto *dialog = qobject_cast<MessageDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            // Polls again every 5 ms until the dialog appears.
            QTimer::singleShot(5, [this] { poll(); });
            return;
        }
        seen = true;
        window_title = dialog->windowTitle();
        heading = dialog->findChild<QLabel *>("messageTitle")->text();
        body = dialog->findChild<QLabel *>("messageBody")->text();
        // Clicking the dialog's button closes it and lets the click that opened it return.
        dialog->findChild<QPushButton *>("messageButton")->click();
    }
};

// Runs the event loop until `done` holds (the login waits on a pool thread).
bool wait_until(const std::function<bool()> &done, int ms = 10000) {
    // Time is counted in 10 ms steps rather than read from a clock, so the default of 10000 means
    // about 1000 checks. A `done` that already holds returns true without waiting.
    for (int waited = 0; !done(); waited += 10) {
        if (waited >= ms) return false;
        QTest::qWait(10);
    }
    return true;
}

// A loopback port that accepts connections and never answers; closing it resets them.
struct SilentService {
    // The socket is created as a member initialiser, before the constructor body binds it.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
    SilentService() {
        // A zeroed address leaves port 0, so the system picks a free port; getsockname then reads
        // which one.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
        port = ntohs(addr.sin_port);
        ::listen(fd, 8);
    }
    ~SilentService() { ::close(fd); }
};

TEST(MessageDialog, LayoutAndButton) {
    MessageDialog dialog(QStringLiteral("登录失败"), QStringLiteral("密码错误"));
    EXPECT_EQ(dialog.windowTitle(), "登录失败");
    EXPECT_TRUE(dialog.isModal());
    EXPECT_EQ(dialog.minimumSize(), QSize(320, 160));
    // Equal minimum and maximum sizes fix the dialog at 320 by 160.
    EXPECT_EQ(dialog.maximumSize(), QSize(320, 160));
    auto *body = dialog.findChild<QLabel *>("messageBody");
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(body->wordWrap());
    EXPECT_EQ(dialog.findChild<QLabel *>("messageTitle")->text(), "登录失败");
    auto *button = dialog.findChild<QPushButton *>("messageButton");
    EXPECT_EQ(button->text(), "知道了");
    dialog.show();
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    button->click();
    // One accepted signal, and the dialog hides.
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_FALSE(dialog.isVisible());
}

class LoginDialogTest : public ::testing::Test {
protected:
    TempDataDir dir;
    TestServer server;
    // Built after `dir` and `server`, whose values it reads; members are initialised in
    // declaration order.
    CommunityClient client{QString::fromStdString(server.base_url()), dir.config().session_path};
};

TEST_F(LoginDialogTest, Layout) {
    LoginDialog dialog(&client);
    EXPECT_EQ(dialog.windowTitle(), "Velkor 登录");
    EXPECT_TRUE(dialog.isModal());
    EXPECT_EQ(dialog.minimumSize(), QSize(600, 320));
    EXPECT_EQ(dialog.maximumSize(), QSize(600, 320));
    // Each named part must exist; the streamed name tells which one is missing.
    for (const char *name : {"loginBrand", "loginLogo", "loginBrandName", "loginForm", "loginTitle"})
        EXPECT_NE(dialog.findChild<QWidget *>(name), nullptr) << name;
    EXPECT_FALSE(dialog.findChild<QLabel *>("loginLogo")->pixmap().isNull());
    // The logo has a pixmap, at most 210 px wide.
    EXPECT_LE(dialog.findChild<QLabel *>("loginLogo")->pixmap().width(), 210);
    EXPECT_EQ(dialog.findChild<QLabel *>("loginTitle")->text(), "登录后使用 Velkor");
    EXPECT_EQ(dialog.username_edit()->placeholderText(), "用户名");
    EXPECT_EQ(dialog.password_edit()->placeholderText(), "密码（至少 8 位）");
    EXPECT_EQ(dialog.password_edit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.login_button()->text(), "登录");
    EXPECT_EQ(dialog.register_button()->text(), "注册并登录");
}

TEST_F(LoginDialogTest, LoginSendsTrimmedNameAndExactPasswordThenAccepts) {
    server.set_json("POST", "/api/v1/auth/login", R"({"token": "t1", "user": {"username": "amy"}})");
    LoginDialog dialog(&client);
    dialog.show();
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    dialog.username_edit()->setText("  amy ");
    dialog.password_edit()->setText(" secret ");
    dialog.login_button()->click();
    // The answer arrives from a pool thread, so the event loop turns until the dialog accepts.
    ASSERT_TRUE(wait_until([&] { return accepted.count() == 1; }));
    auto body = Json::parse(server.requests_to("/api/v1/auth/login").at(0).body);
    EXPECT_EQ(body["username"], "amy");
    // The password keeps its surrounding spaces, while the name loses them.
    EXPECT_EQ(body["password"], " secret ");
    // The token from the answer is held by the client.
    EXPECT_EQ(client.token(), "t1");
}

TEST_F(LoginDialogTest, FailureShowsTheServiceTextAndStaysOpen) {
    struct Case {
        bool register_account;
        QString title;
    };
    // Each case gives its own path a 400 answer with an error text. The dialog shows that text as
    // the body, with a title that depends on the button.
    for (const Case &c : {Case{false, "登录失败"}, Case{true, "注册失败"}}) {
        server.set("POST", c.register_account ? "/api/v1/auth/register" : "/api/v1/auth/login",
                   reply(400, R"({"error": "密码至少 8 位"})"));
        LoginDialog dialog(&client);
        dialog.show();
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        MessageCatcher catcher;
        // Armed before the click, because the error dialog is modal.
        catcher.arm();
        (c.register_account ? dialog.register_button() : dialog.login_button())->click();
        ASSERT_TRUE(wait_until([&] { return catcher.seen; }));
        EXPECT_EQ(catcher.window_title, c.title);
        EXPECT_EQ(catcher.heading, c.title);
        EXPECT_EQ(catcher.body, "密码至少 8 位");
        EXPECT_EQ(accepted.count(), 0);
        EXPECT_TRUE(dialog.isVisible());
        // A failed request leaves the client without a token.
        EXPECT_TRUE(client.token().isEmpty());
    }
}

TEST_F(LoginDialogTest, WaitingForASilentServiceKeepsTheDialogLiveAndClosingDropsTheAnswer) {
    auto silent = std::make_unique<SilentService>();
    // A client whose requests go to the silent port and so never get an answer.
    CommunityClient slow(QStringLiteral("http://127.0.0.1:%1").arg(silent->port), dir.config().session_path);
    for (bool register_account : {false, true}) {
        LoginDialog dialog(&slow);
        dialog.show();
        QSignalSpy rejected(&dialog, &QDialog::rejected);
        dialog.username_edit()->setText("amy");
        dialog.password_edit()->setText("password1");
        (register_account ? dialog.register_button() : dialog.login_button())->click();
        // busy() turns true on the click itself, before any answer.
        EXPECT_TRUE(dialog.busy());
        EXPECT_FALSE(dialog.login_button()->isEnabled());
        EXPECT_FALSE(dialog.register_button()->isEnabled());
        // The waiting text names the action: registering or logging in.
        EXPECT_EQ(dialog.busy_label()->text(), register_account ? "正在注册…" : "正在登录…");
        // A second click while waiting sends nothing more; typing still reaches the field.
        dialog.login_button()->click();
        QTest::keyClicks(dialog.username_edit(), "x");
        EXPECT_EQ(dialog.username_edit()->text(), "amyx");

        // Closing while the request still waits.
        dialog.close();
        EXPECT_EQ(rejected.count(), 1);
        EXPECT_FALSE(dialog.busy());
        EXPECT_TRUE(dialog.busy_label()->text().isEmpty());
        // Closing clears the busy state and its text, and no token is taken.
        EXPECT_TRUE(slow.token().isEmpty());
    }
    // Closing the port resets the waiting connections; the requests end before their client goes.
    silent.reset();
    // Gives false if pool tasks still run after 30 s.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(30000));
    // Answers that end after the dialog closed still leave no token.
    EXPECT_TRUE(slow.token().isEmpty());
}

TEST_F(LoginDialogTest, ClosingRejects) {
    LoginDialog dialog(&client);
    dialog.show();
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    dialog.close();
    EXPECT_EQ(rejected.count(), 1);
}

}  // namespace
