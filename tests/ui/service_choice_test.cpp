// The login dialog's service line and the choice of a shared service, with the controller that
// owns the choice, against real HTTP servers on 127.0.0.1 that answer as a Velkor service does.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "support/qt_printers.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "velkor/core/base/config.h"
#include "velkor/core/base/service_address.h"
#include "velkor/core/community/community_client.h"
#include "velkor/ui/app_controller.h"
#include "velkor/ui/shell/login_dialog.h"

using namespace velkor;
using velkor::test::reply;
using velkor::test::TempDataDir;
using velkor::test::TestServer;

namespace {

// A server with this route is taken for a Velkor service. A TestServer without it is reported as
// not one, as the test below shows.
void answer_as_velkor(TestServer &server) { server.set("GET", "/api/v1/me", reply(401, R"({"error": "请先登录"})")); }

QString url_of(const TestServer &server) { return QString::fromStdString(server.base_url()); }

class ServiceChoiceTest : public ::testing::Test {
protected:
    TempDataDir dir;
    // Its port is given as the local service, so the dialog finds it already answering.
    TestServer local;   // stands for the program's own service, already running
    TestServer shared;  // a shared Velkor service
    std::unique_ptr<CommunityClient> client;
    std::unique_ptr<AppController> controller;

    void SetUp() override {
        answer_as_velkor(local);
        answer_as_velkor(shared);
    }
    // Puts the application-wide default back for the tests that follow.
    void TearDown() override { QApplication::setQuitOnLastWindowClosed(true); }

    ServiceRoutes routes(bool fixed = false) {
        ServiceRoutes r;
        r.local.port = local.port();
        // Never launched, because the local port already answers.
        r.local.program = QStringLiteral("/nonexistent/velkor-server");  // never needed: it answers
        r.local.data_dir = dir.file("server");
        r.address_file = dir.config().service_address_path;
        // true stands for an address that cannot be changed from the dialog, as the last test
        // shows.
        r.address_fixed = fixed;
        return r;
    }
    // Builds the client on the local URL and a controller over it, then waits for the login dialog
    // to exist and finish its first check.
    LoginDialog *start(bool fixed = false) {
        client = std::make_unique<CommunityClient>(url_of(local), dir.config().session_path);
        controller = std::make_unique<AppController>(client.get());
        controller->use_services(routes(fixed));
        controller->start();
        wait_until([&] { return controller->login_dialog() && !controller->login_dialog()->busy(); });
        return controller->login_dialog();
    }
    static void wait_until(const std::function<bool()> &done) {
        // Polls every 10 ms for up to about 8 s and returns quietly on timeout, so the checks
        // after it are what fail.
        for (int i = 0; i < 800 && !done(); ++i) QTest::qWait(10);
    }
    // Opens the address editor in place of the service label, types the address, connects and
    // waits for the check to end.
    void enter_address(LoginDialog *dialog, const QString &text) {
        dialog->change_service_button()->click();
        EXPECT_TRUE(dialog->address_edit()->isVisibleTo(dialog));
        EXPECT_FALSE(dialog->service_label()->isVisibleTo(dialog));
        dialog->address_edit()->setText(text);
        dialog->connect_button()->click();
        wait_until([&] { return !dialog->busy(); });
    }
};

TEST_F(ServiceChoiceTest, SharedAddressIsReachedKeptFollowedByTheDataServiceAndUndone) {
    LoginDialog *dialog = start();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->service_label()->text(), "服务：本机服务");
    EXPECT_TRUE(dialog->change_service_button()->isVisibleTo(dialog));
    EXPECT_EQ(client->base_url(), url_of(local));

    // A malformed address is refused before any request.
    enter_address(dialog, "ftp://velkor.example");
    EXPECT_TRUE(dialog->busy_label()->text().contains("http:// 或 https://"));
    // A refused address sends no request, as the shared server, unused so far, still has none.
    EXPECT_EQ(shared.requests().size(), 0u);

    // An address where nothing answers: said, and the choice stays as it was.
    TestServer gone;
    const QString gone_url = url_of(gone);
    // The port was real but is now closed, so nothing answers there.
    gone.stop();
    enter_address(dialog, gone_url);
    EXPECT_TRUE(dialog->busy_label()->text().contains("无法连接到 " + gone_url))
        << dialog->busy_label()->text().toStdString();
    EXPECT_TRUE(dialog->busy_label()->text().contains("改用本机服务"));
    EXPECT_EQ(client->base_url(), url_of(local));
    // A failed choice writes no address file.
    EXPECT_FALSE(QFile::exists(dir.config().service_address_path));

    // Something that is not a Velkor service.
    TestServer web;
    enter_address(dialog, url_of(web));
    EXPECT_TRUE(dialog->busy_label()->text().contains("不是 Velkor 服务"))
        << dialog->busy_label()->text().toStdString();

    // The shared service: both addresses follow it, and it is kept for the next start.
    enter_address(dialog, url_of(shared) + "/");
    EXPECT_EQ(dialog->service_label()->text(), "服务：" + url_of(shared));
    EXPECT_TRUE(dialog->service_label()->isVisibleTo(dialog));
    EXPECT_TRUE(dialog->busy_label()->text().isEmpty());
    EXPECT_EQ(client->base_url(), url_of(shared));
    // The global configuration's API base follows the choice as well as the client.
    EXPECT_EQ(config().api_base, url_of(shared));
    EXPECT_EQ(load_service_address(dir.config().service_address_path), std::optional<QString>(url_of(shared)));

    // Back to the local service.
    dialog->change_service_button()->click();
    // Choosing the local service deletes the kept address file.
    dialog->local_service_button()->click();
    wait_until([&] { return !dialog->busy(); });
    EXPECT_EQ(dialog->service_label()->text(), "服务：本机服务");
    EXPECT_EQ(client->base_url(), url_of(local));
    EXPECT_EQ(config().api_base, url_of(local));
    EXPECT_FALSE(QFile::exists(dir.config().service_address_path));
}

TEST_F(ServiceChoiceTest, KeptAddressIsUsedAtStartAndOneThatDoesNotAnswerIsSaid) {
    save_service_address(dir.config().service_address_path, url_of(shared));
    LoginDialog *dialog = start();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->service_label()->text(), "服务：" + url_of(shared));
    EXPECT_EQ(client->base_url(), url_of(shared));
    // Destroys the first controller and its dialog before the second start.
    controller.reset();

    TestServer gone;
    const QString gone_url = url_of(gone);
    gone.stop();
    save_service_address(dir.config().service_address_path, gone_url);
    dialog = start();
    ASSERT_NE(dialog, nullptr);
    // start() returns once the dialog is idle; the warning about the dead kept address may show
    // only after that.
    wait_until([&] { return !dialog->busy_label()->text().isEmpty(); });
    EXPECT_TRUE(dialog->busy_label()->text().contains("共享服务 " + gone_url + " 没有回应"))
        << dialog->busy_label()->text().toStdString();
}

TEST_F(ServiceChoiceTest, AnAddressFromTheVariableOffersNoChoice) {
    LoginDialog *dialog = start(/*fixed=*/true);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->service_label()->text(), "服务：" + url_of(local));
    // Without the change button, the user cannot pick another service.
    EXPECT_FALSE(dialog->change_service_button()->isVisibleTo(dialog));
}

}  // namespace
