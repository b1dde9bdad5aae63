// velkor-server.exe from the Windows package under Wine, on a free 127.0.0.1 port with the
// packaged sample data: accounts, the comps data, posts and a sample picture; the look-alike name
// check of its own ICU data; the WSAPoll event loop's limits and deadlines, from raw connections;
// and a clean stop when its standard input closes, the way velkor.exe stops the service it started.
#include <csignal>
#include <cstdio>

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "server/raw_connection.h"
#include "support/hostile_images.h"
#include "support/wine_package.h"
#include "velkor/core/base/json_io.h"

namespace velkor {
namespace {

using namespace velkor::test;

struct Answer {
    int status = 0;
    Json body;
    std::string raw;
};

// One request on a connection of its own; the answer's body read as JSON when it is JSON.
Answer request(int port, const std::string &method, const std::string &path, const Json &body = nullptr,
               const std::string &token = {}) {
    RawConnection c(port);
    std::string text = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!token.empty()) text += "Authorization: Bearer " + token + "\r\n";
    const std::string payload = body.is_null() ? "" : body.dump();
    if (!body.is_null())
        text += "Content-Type: application/json\r\nContent-Length: " + std::to_string(payload.size()) + "\r\n";
    text += "\r\n" + payload;
    Answer a;
    if (!c.connected() || !c.send(text)) return a;
    a.raw = c.answer(10000);
    a.status = status_of(a.raw);
    const size_t at = a.raw.find("\r\n\r\n");
    if (at != std::string::npos) a.body = Json::parse(a.raw.substr(at + 4), nullptr, false);
    return a;
}

std::string error_of(const Answer &a) { return a.body.is_object() ? a.body.value("error", "") : ""; }

// A small picture in `format`, as the host's Qt writes it; empty when the host has no writer.
QByteArray picture_as(const char *format) {
    QImage image(24, 16, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x * 10, y * 15, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    return image.save(&buffer, format) ? bytes : QByteArray();
}

class WineServer : public ::testing::Test {
protected:
    static inline WinePackage package;
    static inline const QString &wine = package.wine;
    static inline const QString &work = package.work;
    static inline const QString &program_dir = package.program_dir;
    static inline const QProcessEnvironment &env = package.env;
    static inline QString skip_reason;   // no package was built
    static inline QString unpack_error;  // a package that does not unpack as a user's would

    static void SetUpTestSuite() {
        // A folder name with a space and Chinese characters: the service runs from wherever the
        // zip was unpacked, and reads its sample files by UTF-8 names.
        const QString error =
            package.unpack(QStringLiteral(VELKOR_WIN_BUILD_DIR), QStringLiteral(VELKOR_WINE_WORK_DIR));
        (error.startsWith("no Windows package") ? skip_reason : unpack_error) = error;
        if (!error.isEmpty()) return;
        package.make_environment(QStringLiteral(VELKOR_WINE_PRELOAD));
        std::printf("[ note ] a fresh Wine prefix took %lld ms\n", (long long)package.boot());
    }

    static void TearDownTestSuite() {
        if (!wine.isEmpty() && !program_dir.isEmpty()) package.wineserver({"-k"});
    }

    void SetUp() override {
        if (!skip_reason.isEmpty()) GTEST_SKIP() << skip_reason.toStdString();
        ASSERT_FALSE(wine.isEmpty()) << "wine64 is missing (scripts/setup-windows installs it)";
        ASSERT_TRUE(unpack_error.isEmpty()) << unpack_error.toStdString();
        for (const char *file : {"velkor-server.exe", "velkor.exe", "sample/analysis.json", "sample/static.json"})
            ASSERT_TRUE(QFile::exists(program_dir + "/" + file)) << file;
        ASSERT_TRUE(QDir(program_dir + "/sample/pictures/latest/game").exists());
        // The AMX object must have loaded into the Wine processes (a preload that never loaded
        // would only show on a processor with AMX).
        ASSERT_GT(QFileInfo(work + "/amx_permission.log").size(), 0) << "LD_PRELOAD=" VELKOR_WINE_PRELOAD;
    }

    void TearDown() override {
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished(5000);
        }
    }

    QProcess server;
    QByteArray log;
    int port = 0;

    // Starts the packaged service with the sample data, a data folder of its own and a pipe on
    // its standard input; returns once it says where it serves. Wine's loader can lose its
    // wineserver connection before the program even runs ("wine client error", seen once as the
    // previous test's service ended); that start is made again, once, on a settled wineserver.
    void start_server(const QStringList &extra = {}) {
        if (try_start_server(extra)) return;
        if (log.contains("wine client error") && !log.contains("velkor-server:")) {
            std::printf("[ note ] Wine's loader lost its wineserver; starting again: %s\n", log.constData());
            package.wineserver({"-w"}, 10000);
            log.clear();
            if (try_start_server(extra)) return;
        }
        ADD_FAILURE() << "velkor-server.exe did not serve: " << log.toStdString();
    }

    bool try_start_server(const QStringList &extra) {
        const QString data = work + "/data-" + QString::number(QDateTime::currentMSecsSinceEpoch());
        QDir().mkpath(data);
        const QString sample = program_dir + "/sample";
        server.setProcessEnvironment(env);
        server.setWorkingDirectory(program_dir);
        server.start(wine, QStringList{winpath(program_dir + "/velkor-server.exe"), "--port", "0", "--data-dir",
                                       winpath(data), "--analysis", winpath(sample + "/analysis.json"), "--static",
                                       winpath(sample + "/static.json"), "--pictures", winpath(sample + "/pictures"),
                                       "--password-cost", "min", "--stop-on-stdin-close"} +
                               extra);
        static const QRegularExpression serving(QStringLiteral("serving http://127\\.0\\.0\\.1:([0-9]+)"));
        for (int waited = 0; waited < 600 && server.state() != QProcess::NotRunning; ++waited) {
            server.waitForReadyRead(100);
            log += server.readAllStandardError();
            const auto match = serving.match(QString::fromUtf8(log));
            if (match.hasMatch()) {
                port = match.captured(1).toInt();
                return true;
            }
        }
        server.waitForFinished(5000);
        log += server.readAllStandardError();
        return false;
    }

    // Closes the service's standard input and requires it to stop cleanly.
    void stop_by_closing_stdin() {
        QElapsedTimer stopping;
        stopping.start();
        server.closeWriteChannel();
        ASSERT_TRUE(server.waitForFinished(20000)) << "the service did not stop when its input closed";
        log += server.readAllStandardError();
        EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(server.exitCode(), 0) << log.toStdString();
        EXPECT_TRUE(log.contains("velkor-server: stopped")) << log.toStdString();
        std::printf("[ note ] the service stopped %lld ms after its input closed\n", (long long)stopping.elapsed());
    }
};

TEST_F(WineServer, ServesTheSampleAccountsAndPostsAndStopsWhenItsInputCloses) {
    start_server();
    ASSERT_GT(port, 0);

    const Answer made =
        request(port, "POST", "/api/v1/auth/register", {{"username", "alice"}, {"password", "password-1"}});
    ASSERT_EQ(made.status, 200) << made.raw;
    const std::string token = made.body.value("token", "");
    ASSERT_FALSE(token.empty());
    // Look-alikes, from the spoof data the Windows build carries: the same answers as on Linux.
    struct Case {
        const char *name;
        int status;
        const char *error;
    };
    for (const Case &k :
         {Case{"aIice", 409, "用户名和已有的用户名太像，请换一个"},
          Case{"\u0430lice", 400, "用户名不能混用容易混淆的文字"}, Case{"alice\u00a0", 409, "用户名已被注册"}}) {
        const Answer refused =
            request(port, "POST", "/api/v1/auth/register", {{"username", k.name}, {"password", "password-1"}});
        EXPECT_EQ(refused.status, k.status) << k.name;
        EXPECT_EQ(error_of(refused), k.error) << k.name;
    }
    const Answer me = request(port, "GET", "/api/v1/me", nullptr, token);
    EXPECT_EQ(me.status, 200) << me.raw;

    // The comps published from the packaged analysis file, and the static definitions.
    const Answer comps = request(port, "GET", "/data/comps.json");
    ASSERT_EQ(comps.status, 200) << comps.raw.substr(0, 300);
    EXPECT_FALSE(comps.body.is_discarded());
    EXPECT_NE(comps.raw.find("\"comps\""), std::string::npos) << comps.raw.substr(0, 300);
    EXPECT_EQ(request(port, "GET", "/data/static.json").status, 200);
    EXPECT_EQ(request(port, "GET", "/data/meta.json").status, 200);

    const Answer posted = request(port, "POST", "/api/v1/share/posts", {{"body", "Wine 下的第一条分享"}}, token);
    EXPECT_EQ(posted.status, 200) << posted.raw;
    const Answer listed = request(port, "GET", "/api/v1/share/posts");
    EXPECT_EQ(listed.status, 200);
    EXPECT_NE(listed.raw.find("Wine 下的第一条分享"), std::string::npos) << listed.raw.substr(0, 400);

    // Uploads are PNG, JPEG and GIF: the Windows program has no WebP reader, so its service stores none.
    for (const char *format : {"png", "jpg", "gif", "webp"}) {
        const QByteArray bytes = picture_as(format);
        if (bytes.isEmpty()) continue;
        const Answer upload = request(port, "POST", "/api/v1/share/posts",
                                      {{"body", "图"},
                                       {"image_base64", bytes.toBase64().toStdString()},
                                       {"image_name", std::string("a.") + format}},
                                      token);
        if (std::string(format) == "webp") {
            EXPECT_EQ(upload.status, 400) << upload.raw;
            EXPECT_EQ(error_of(upload), "图片无法读取，可能已损坏");
        } else {
            EXPECT_EQ(upload.status, 200) << format << " " << upload.raw;
        }
    }

    // The Windows build's picture libraries decide as the Linux ones do (the host's Qt writes no GIF:
    // this one is made by hand).
    const QByteArray gif(
        "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00"
        ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
        35);
    struct Upload {
        const char *what;
        QByteArray bytes;
        int status;
        const char *error;
    };
    const Upload uploads[] = {
        {"GIF", gif, 200, ""},
        {"GIF with a code out of range", QByteArray(gif).replace(31, 2, "\xff\xff"), 400, "图片无法读取，可能已损坏"},
        {"PNG of 900 million pixels", png_bomb(), 400, "图片尺寸太大，最多 3200 万像素"},
        {"PNG whose data stops early", png_claiming(20, 20), 400, "图片无法读取，可能已损坏"},
    };
    for (const Upload &k : uploads) {
        const Answer upload = request(
            port, "POST", "/api/v1/share/posts",
            {{"body", "图"}, {"image_base64", k.bytes.toBase64().toStdString()}, {"image_name", "a.png"}}, token);
        EXPECT_EQ(upload.status, k.status) << k.what << " " << upload.raw;
        EXPECT_EQ(error_of(upload), k.error) << k.what;
    }

    // A stand-in picture from the packaged tree, and a device name that must not be opened.
    QDirIterator pictures(program_dir + "/sample/pictures", {"*.png"}, QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(pictures.hasNext());
    const QString picture = QDir(program_dir + "/sample/pictures").relativeFilePath(pictures.next());
    const Answer png = request(port, "GET", "/sample-assets/" + picture.toStdString());
    EXPECT_EQ(png.status, 200) << picture.toStdString();
    EXPECT_NE(png.raw.find("\x89PNG"), std::string::npos);
    EXPECT_EQ(request(port, "GET", "/sample-assets/latest/game/con.png").status, 404);

    stop_by_closing_stdin();
}

TEST_F(WineServer, TheEventLoopKeepsItsLimitsAndDeadlines) {
    start_server({"--connections-per-address", "4"});
    ASSERT_GT(port, 0);
    const std::string get = "GET /data/meta.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

    // Kept alive and pipelined: two answers on one connection, in order.
    {
        RawConnection c(port);
        ASSERT_TRUE(c.send(get + get));
        EXPECT_EQ(status_of(c.answer(10000)), 200);
        EXPECT_EQ(status_of(c.answer(10000)), 200);
    }
    // A client that sends its request and closes its side still gets the whole answer.
    {
        RawConnection c(port);
        ASSERT_TRUE(c.send("GET /data/comps.json HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
        c.shutdown_sending();
        const std::string answer = c.answer(10000);
        EXPECT_EQ(status_of(answer), 200);
        EXPECT_NE(answer.find("\"comps\""), std::string::npos);
    }
    // An oversized head is refused, and the refusal arrives before the connection closes.
    {
        RawConnection c(port);
        ASSERT_TRUE(c.send("GET / HTTP/1.1\r\nX-Filler: " + std::string(70 * 1024, 'a') + "\r\n\r\n"));
        EXPECT_EQ(status_of(c.answer(10000)), 431);
    }
    // Connections per address: the fifth from one peer is closed, another peer is still served.
    {
        std::vector<std::unique_ptr<RawConnection>> held;
        for (int i = 0; i < 4; ++i) held.push_back(std::make_unique<RawConnection>(port, "127.0.0.2"));
        RawConnection fifth(port, "127.0.0.2");
        EXPECT_TRUE(fifth.closed_by_peer(5000));
        RawConnection other(port, "127.0.0.3");
        ASSERT_TRUE(other.send(get));
        EXPECT_EQ(status_of(other.answer(10000)), 200);
    }
    // Deadlines: a head that stops halfway is answered 408 after five seconds; a kept-alive
    // connection with no next request is closed after two.
    {
        QElapsedTimer waited;
        waited.start();
        RawConnection slow(port);
        ASSERT_TRUE(slow.send("GET /data/meta.json HTTP/1.1\r\nHost: 1"));
        RawConnection idle(port);
        ASSERT_TRUE(idle.send(get));
        EXPECT_EQ(status_of(idle.answer(10000)), 200);
        EXPECT_TRUE(idle.closed_by_peer(6000));
        EXPECT_EQ(status_of(slow.answer(10000)), 408);
        EXPECT_GE(waited.elapsed(), 4500);
    }
    // Still serving after all of that.
    EXPECT_EQ(request(port, "GET", "/data/meta.json").status, 200);

    stop_by_closing_stdin();
}

// Wine hands a SIGINT to a console program as Ctrl+C: the console handler stops the service.
TEST_F(WineServer, CtrlCStopsItCleanly) {
    start_server();
    ASSERT_GT(port, 0);
    ASSERT_EQ(::kill(pid_t(server.processId()), SIGINT), 0);
    ASSERT_TRUE(server.waitForFinished(20000)) << "Ctrl+C did not stop the service";
    log += server.readAllStandardError();
    EXPECT_EQ(server.exitCode(), 0) << log.toStdString();
    EXPECT_TRUE(log.contains("velkor-server: stopped")) << log.toStdString();
}

TEST_F(WineServer, APostgresqlDatabaseIsRefusedAtStart) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(wine, {winpath(program_dir + "/velkor-server.exe"), "--database", "postgresql://velkor@127.0.0.1/velkor"});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_TRUE(p.readAllStandardError().contains("this build has no PostgreSQL engine"));
}

}  // namespace
}  // namespace velkor
