/*
 * Tests AppController's start-up against a local TestServer. With no stored session, the login
 * dialog opens on the next event-loop turn and no request is made. A stored token is checked with
 * GET /api/v1/me, and the answer decides between the login dialog and the main window. Logout, and
 * a 401 met later while signed in, both delete the session file and return to the login dialog.
 * The tests also watch QApplication::quitOnLastWindowClosed, which is off while only the login
 * dialog stands and on while the main window does. TearDown turns it back on so no test leaves it
 * off for the next.
 */
#include <QApplication>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/test_server.h"
#include "velkor/ui/app_controller.h"
#include "velkor/ui/shell/login_dialog.h"
#include "velkor/core/community/community_client.h"
#include "velkor/core/base/user_error.h"
#include "velkor/ui/main_window/main_window.h"
#include "velkor/ui/shell/title_bar.h"

#include <QLabel>
#include <QPushButton>

using namespace velkor;
using velkor::test::CannedResponse;
using velkor::test::reply;
using velkor::test::TempDataDir;
using velkor::test::TestServer;

namespace {

class AppControllerTest : public ::testing::Test {
protected:
    TempDataDir dir;
    TestServer server;
    void TearDown() override { QApplication::setQuitOnLastWindowClosed(true); }
    // The session file is written before the client is built, so that client has a stored token to
    // check.
    std::unique_ptr<CommunityClient> client_with_token() {
        velkor::test::write_test_file(dir.config().session_path, R"({"token": "t", "user": {"username": "amy"}})");
        return std::make_unique<CommunityClient>(QString::fromStdString(server.base_url()), dir.config().session_path);
    }
    // Ten milliseconds of event processing, so work the controller queued for the event loop can
    // run.
    static void turn() { QTest::qWait(10); }
};

TEST_F(AppControllerTest, NoStoredLoginShowsTheLoginDialogWithoutRequest) {
    CommunityClient client(QString::fromStdString(server.base_url()), dir.config().session_path);
    AppController controller(&client);
    controller.start();
    EXPECT_EQ(controller.login_dialog(), nullptr);  // scheduled for the event loop
    turn();
    ASSERT_NE(controller.login_dialog(), nullptr);
    EXPECT_TRUE(controller.login_dialog()->isVisible());
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    // No token is stored, so nothing is sent to the service.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(AppControllerTest, RejectedStoredLoginIsDeletedAndLeadsToLogin) {
    // The stored token's check is answered with 401.
    server.set("GET", "/api/v1/me", reply(401, ""));
    auto client = client_with_token();
    AppController controller(client.get());
    controller.start();
    turn();
    EXPECT_NE(controller.login_dialog(), nullptr);
    EXPECT_EQ(controller.main_window(), nullptr);
    // The refused token's session file is removed, so the next start goes straight to login.
    EXPECT_FALSE(QFile::exists(dir.config().session_path));
}

TEST_F(AppControllerTest, AcceptedStoredLoginOpensMainWindowAndLogoutReturnsToLogin) {
    server.set_json("GET", "/api/v1/me", R"({"user": {"username": "amy"}})");
    server.set_json("POST", "/api/v1/auth/logout", R"({})");
    auto client = client_with_token();
    AppController controller(client.get());
    controller.start();
    turn();
    QPointer<MainWindow> window = controller.main_window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());

    // Emitting the window's signal drives the controller's logout path directly.
    emit window->logout_requested();
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    // The controller drops its window pointer at once, but the widget itself is deleted later.
    EXPECT_EQ(controller.main_window(), nullptr);
    turn();
    // The deferred deletion is run here, because the QPointer only reads null once the widget is
    // really gone.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    ASSERT_NE(controller.login_dialog(), nullptr);
    EXPECT_TRUE(controller.login_dialog()->isVisible());
    // Exactly one logout request reaches the service.
    EXPECT_EQ(server.count("/api/v1/auth/logout"), 1u);
    EXPECT_FALSE(QFile::exists(dir.config().session_path));
}

// A sign-in the service ends while the program runs (the token expired): the next request that
// carries it signs the user out, and the login dialog says why.
TEST_F(AppControllerTest, ATokenRefusedWhileSignedInLeadsToTheLoginDialogWithASentence) {
    server.set_json("GET", "/api/v1/me", R"({"user": {"username": "amy"}})");
    auto client = client_with_token();
    AppController controller(client.get());
    controller.start();
    turn();
    ASSERT_NE(controller.main_window(), nullptr);

    // From here on the service refuses the token that /api/v1/me accepted.
    server.set("GET", "/api/v1/share/posts", reply(401, R"({"error": "登录已失效，请重新登录"})"));
    EXPECT_THROW(client->list_share_posts(), UserError);  // as a background task meets it
    // Two event-loop turns pass before the checks, while the refusal is handled and the login
    // dialog opens.
    turn();
    turn();
    EXPECT_EQ(controller.main_window(), nullptr);
    ASSERT_NE(controller.login_dialog(), nullptr);
    EXPECT_TRUE(controller.login_dialog()->isVisible());
    EXPECT_FALSE(client->signed_in());
    EXPECT_FALSE(QFile::exists(dir.config().session_path));
    // The service's error text reaches the user as the single MessageDialog child of the login
    // dialog.
    auto messages = controller.login_dialog()->findChildren<MessageDialog *>();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0]->isVisible());
    QStringList texts;
    for (QLabel *label : messages[0]->findChildren<QLabel *>()) texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("登录已失效，请重新登录"))) << texts.join('|').toStdString();
    // Closing it leaves no visible dialog before the second refusal is checked.
    messages[0]->close();

    // A refusal of a token that is no longer held (signed out already) changes nothing more.
    EXPECT_THROW(client->list_share_posts(), UserError);
    turn();
    // The login dialog already open is still there.
    EXPECT_NE(controller.login_dialog(), nullptr);
}

TEST_F(AppControllerTest, LoginOpensTheMainWindow) {
    server.set_json("POST", "/api/v1/auth/login", R"({"token": "new", "user": {"nickname": "阿米"}})");
    CommunityClient client(QString::fromStdString(server.base_url()), dir.config().session_path);
    AppController controller(&client);
    // show_login opens the dialog directly, without start and its token check.
    controller.show_login();
    QPointer<LoginDialog> dialog = controller.login_dialog();
    // The click sends the login with the fields as they are; the server's answer does not depend
    // on them.
    dialog->login_button()->click();
    // The login answer arrives from a pool thread.
    for (int i = 0; i < 1000 && dialog && dialog->isVisible(); ++i) QTest::qWait(10);
    turn();
    // Runs the dialog's deferred deletion so the QPointer can read null.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
    ASSERT_NE(controller.main_window(), nullptr);
    // The title bar shows the nickname from the login answer.
    EXPECT_EQ(controller.main_window()->widgets().title_bar->user->text(), "阿米");
}

}  // namespace
