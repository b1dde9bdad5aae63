// The deployment road: the program's own community client against nginx (deploy/nginx.conf)
// balancing two velkor-server processes on one PostgreSQL database.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "running_server.h"
#include "server_process.h"
#include "velkor/core/base/http_client.h"
#include "velkor/core/base/user_error.h"
#include "velkor/core/community/community_client.h"

namespace velkor::test {
namespace {

// A port nobody listens on now (the kernel's choice for a socket bound to port 0).
int free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

std::string port_of(const std::string &base_url) { return base_url.substr(base_url.rfind(':') + 1); }

std::string replaced(std::string text, const std::string &from, const std::string &to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << "deploy/nginx.conf no longer holds " << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// nginx from the shipped configuration, with the instances' and its own ports put in.
class Nginx {
public:
    Nginx(const std::string &instance_a, const std::string &instance_b) : port_(free_port()) {
        std::ifstream shipped(VELKOR_DEPLOY_DIR "/nginx.conf");
        std::stringstream text;
        text << shipped.rdbuf();
        std::string conf = replaced(text.str(), "127.0.0.1:8781", "127.0.0.1:" + port_of(instance_a));
        conf = replaced(conf, "127.0.0.1:8782", "127.0.0.1:" + port_of(instance_b));
        conf = replaced(conf, "listen 127.0.0.1:8780;", "listen 127.0.0.1:" + std::to_string(port_) + ";");
        QDir(prefix_.path()).mkpath(QStringLiteral("logs"));
        const QString conf_path = prefix_.filePath(QStringLiteral("nginx.conf"));
        std::ofstream(conf_path.toStdString()) << conf;

        QString program = QStringLiteral("/usr/sbin/nginx");
        if (!QFile::exists(program)) program = QStringLiteral("nginx");
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(program,
                       {QStringLiteral("-p"), prefix_.path(), QStringLiteral("-e"), QStringLiteral("logs/error.log"),
                        QStringLiteral("-c"), conf_path, QStringLiteral("-g"), QStringLiteral("daemon off;")});
        // Serving once it answers; bounded so that a broken start fails instead of hanging.
        for (int tries = 0; tries < 200 && process_.state() != QProcess::NotRunning; ++tries) {
            if (raw_request(base_url(), "GET", "/api/v1/share/posts").status == 200) {
                up_ = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~Nginx() {
        process_.terminate();
        if (!process_.waitForFinished(10000)) process_.kill();
    }

    bool up() const { return up_; }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string log() {
        QFile error_log(prefix_.filePath(QStringLiteral("logs/error.log")));
        error_log.open(QIODevice::ReadOnly);
        return (process_.readAll() + error_log.readAll()).toStdString();
    }

private:
    QTemporaryDir prefix_;
    int port_;
    QProcess process_;
    bool up_ = false;
};

class BehindNginx : public ::testing::Test {
protected:
    void SetUp() override {
        if (test_postgres_uri().empty()) GTEST_SKIP() << "runs on PostgreSQL only (ctest server_postgres)";
        std::string database = fresh_test_database();
        a = std::make_unique<ServerProcess>(database, dir.filePath(QStringLiteral("a")).toStdString());
        b = std::make_unique<ServerProcess>(database, dir.filePath(QStringLiteral("b")).toStdString());
        ASSERT_TRUE(a->serving()) << a->start_log();
        ASSERT_TRUE(b->serving()) << b->start_log();
        nginx = std::make_unique<Nginx>(a->base_url(), b->base_url());
        ASSERT_TRUE(nginx->up()) << nginx->log();
    }
    std::unique_ptr<CommunityClient> client(const char *session) {
        return std::make_unique<CommunityClient>(QString::fromStdString(nginx->base_url()),
                                                 dir.filePath(QString::fromLatin1(session)));
    }

    QTemporaryDir dir;
    std::unique_ptr<ServerProcess> a, b;
    std::unique_ptr<Nginx> nginx;
};

TEST_F(BehindNginx, TheProgramsClientWorksThroughIt) {
    auto alice = client("a.json");
    alice->register_account(QStringLiteral("阿狸"), QStringLiteral("password-123"));
    auto bob = client("b.json");
    bob->register_account(QStringLiteral("bob"), QStringLiteral("password-123"));
    // Every request may land on either instance: the session holds on both.
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(alice->validate_session());

    // A picture of some megabytes: nginx reads the whole body before an instance sees it.
    QImage noise(1000, 1000, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, QRandomGenerator::global()->generate() & 0xffffff);
    QByteArray picture;
    QBuffer buffer(&picture);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(noise.save(&buffer, "png"));
    ASSERT_GT(picture.size(), 2 * 1024 * 1024);
    Post post = alice->create_share_post(QStringLiteral("九五重装"), QString::fromLatin1(picture.toBase64()),
                                         QStringLiteral("图.png"));
    long long post_id = post.id;

    HttpSession http;
    for (int i = 0; i < 4; ++i) {
        HttpRequest request;
        request.url = alice->absolute_url(bob->list_share_posts()[0].image_url);
        request.max_body_bytes = 8 * 1024 * 1024;
        HttpResponse image = http.perform(request);
        EXPECT_EQ(image.status, 200);
        EXPECT_TRUE(image.body == picture) << "picture changed on the way, " << image.body.size() << " bytes";
    }

    Comment top = bob->create_comment(QStringLiteral("share_post"), QString::number(post_id), QStringLiteral("好思路"));
    alice->create_comment(QStringLiteral("share_post"), QString::number(post_id), QStringLiteral("谢谢"), top.id);
    EXPECT_EQ(alice->like_comment(top.id).like_count, 1);
    EXPECT_EQ(alice->list_comments(QStringLiteral("share_post"), QString::number(post_id)).size(), 2u);
    EXPECT_EQ(bob->list_share_posts()[0].comment_count, 2);

    // One instance gone: reads still answer through the other.
    a->kill();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(bob->list_share_posts().size(), 1u);
    alice->logout();
    EXPECT_FALSE(alice->signed_in());
}

TEST_F(BehindNginx, OneAddressIsHeldToItsRequestRate) {
    std::atomic<int> refused{0}, answered{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 8; ++t)
        clients.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                int status = raw_request(nginx->base_url(), "GET", "/api/v1/share/posts").status;
                if (status == 429)
                    ++refused;
                else if (status == 200)
                    ++answered;
            }
        });
    for (auto &t : clients) t.join();
    EXPECT_GT(refused, 0);
    EXPECT_GT(answered, 0);
    EXPECT_EQ(refused + answered, 400);
}

}  // namespace
}  // namespace velkor::test
