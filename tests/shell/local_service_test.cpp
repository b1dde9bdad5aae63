// The program's own service: found answering and used, started when nothing answers (the real
// velkor-server with the build's sample set), refused when another program holds the port, and
// stopped at the end only when it was started here.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/qt_printers.h"
#include "support/test_server.h"
#include "velkor/core/base/local_service.h"

using namespace velkor;
using velkor::test::TestServer;

namespace {

// A loopback listener on a free port. `accept_only`: connections complete and are never read.
class Listener {
public:
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { close(); }
    void listen() { ::listen(fd_, 16); }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A port nobody listens on (bound for a moment, then let go).
int free_port() {
    Listener listener;
    return listener.port();
}

class LocalServiceTest : public ::testing::Test {
protected:
    QTemporaryDir data;

    LocalServiceSetup setup_for(int port) {
        LocalServiceSetup setup;
        setup.port = port;
        setup.program = QStringLiteral(VELKOR_SERVER_PATH);
        setup.sample_dir = QStringLiteral(VELKOR_SAMPLE_BUILD_DIR);
        setup.data_dir = data.filePath("velkor-server");
        setup.extra_arguments = {"--password-cost", "min"};
        return setup;
    }

    // Starts `service` and waits for its answer: true for ready, false for failed.
    static bool bring_up(LocalService &service, QString *failure = nullptr, bool *started = nullptr) {
        QSignalSpy ready(&service, &LocalService::ready);
        QSignalSpy failed(&service, &LocalService::failed);
        service.start();
        for (int i = 0; i < 300 && ready.isEmpty() && failed.isEmpty(); ++i) QTest::qWait(50);
        if (!failed.isEmpty() && failure) *failure = failed.first().first().toString();
        if (!ready.isEmpty() && started) *started = ready.first().first().toBool();
        return !ready.isEmpty();
    }
};

TEST_F(LocalServiceTest, StartedWhenNothingAnswersThenReusedElsewhereAndStoppedByClosingItsInput) {
    const int port = free_port();
    ASSERT_EQ(probe_service(QStringLiteral("http://127.0.0.1:%1").arg(port)), ServiceProbe::nothing);
    LocalService own(setup_for(port));
    bool started = false;
    QString failure;
    ASSERT_TRUE(bring_up(own, &failure, &started)) << failure.toStdString();
    EXPECT_TRUE(started);
    EXPECT_TRUE(own.started_here());
    EXPECT_TRUE(own.serves_pictures());
    EXPECT_EQ(probe_service(own.base_url()), ServiceProbe::velkor);

    // A second program finds it answering: it uses it and never stops it.
    {
        LocalService other(setup_for(port));
        ASSERT_TRUE(bring_up(other, nullptr, &started));
        EXPECT_FALSE(started);
        EXPECT_FALSE(other.started_here());
        EXPECT_TRUE(other.serves_pictures());
        other.stop();
    }
    EXPECT_EQ(probe_service(own.base_url()), ServiceProbe::velkor);

    // Closing its standard input ends it through its own stop path, well before the kill.
    own.stop();
    EXPECT_FALSE(own.started_here());
    EXPECT_EQ(probe_service(own.base_url()), ServiceProbe::nothing);
    QFile log(own.setup().log_path());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.contains("velkor-server: stopped")) << text.toStdString();
}

// Another program on the port: said in the message, and no second service is started.
TEST_F(LocalServiceTest, RefusedWhenAnotherProgramHoldsThePort) {
    TestServer web;  // answers 404 with an empty body to everything
    Listener silent;
    silent.listen();  // takes connections and never answers
    for (int port : {web.port(), silent.port()}) {
        SCOPED_TRACE(port);
        LocalService service(setup_for(port));
        QString failure;
        EXPECT_FALSE(bring_up(service, &failure));
        EXPECT_TRUE(failure.contains(QStringLiteral("本机端口 %1 已被其他程序占用").arg(port)))
            << failure.toStdString();
        EXPECT_FALSE(service.started_here());
    }
    EXPECT_FALSE(QFile::exists(setup_for(0).log_path())) << "no service was started";
}

TEST_F(LocalServiceTest, AServiceThatCannotStartSaysWhatHappenedAndWhereItsLogIs) {
    struct Case {
        const char *program;
        const char *says;
        bool names_log;
    };
    for (const Case &c : {Case{"/nonexistent/velkor-server", "找不到本机服务程序 /nonexistent/velkor-server", false},
                          Case{"/bin/false", "本机服务启动后立即退出了（退出码 1）", true}}) {
        SCOPED_TRACE(c.program);
        LocalServiceSetup setup = setup_for(free_port());
        setup.program = QString::fromLatin1(c.program);
        LocalService service(setup);
        QString failure;
        EXPECT_FALSE(bring_up(service, &failure));
        EXPECT_TRUE(failure.contains(QString::fromUtf8(c.says))) << failure.toStdString();
        EXPECT_EQ(failure.contains(setup.log_path()), c.names_log) << failure.toStdString();
    }
}

}  // namespace
