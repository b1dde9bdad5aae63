// The client against peers and files that try to hurt it: documents nested far too deep, answers
// that inflate without end, oversized own files and a cache write that fails half-way. Each peer is
// a real HTTP server on 127.0.0.1.
#include <sys/resource.h>

#include <atomic>
#include <thread>

#include <zlib.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "data/data_fixtures.h"
#include "support/sanitizer_build.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "velkor/core/data/api_client.h"
#include "velkor/core/community/community_client.h"
#include "velkor/core/base/image_cache.h"
#include "velkor/core/data/saved_lineup_store.h"
#include "velkor/core/base/settings.h"

using namespace velkor;

namespace {

// An array nested `depth` levels deep, optionally inside a JSON prefix and suffix.
std::string nested(int depth, const std::string &prefix = {}, const std::string &suffix = {}) {
    // Depth 3 gives "[[[]]]"; the prefix and suffix wrap it, so the nesting can sit at a known key
    // of an object.
    return prefix + std::string(std::size_t(depth), '[') + std::string(std::size_t(depth), ']') + suffix;
}

// ru_maxrss is the peak for the whole process so far, so a later check also covers everything that
// ran before it.
long peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;  // kilobytes on Linux
}

// A gzip stream that inflates to `inflated` zero bytes.
std::string gzip_of_zeros(std::size_t inflated) {
    // Window bits 15 + 16 ask zlib for a gzip header and trailer instead of a raw zlib stream.
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY), Z_OK);
    // One 1 MiB block of zeros is fed again and again, so 1 GiB of input never has to sit in
    // memory.
    std::string zeros(1 << 20, '\0'), out;
    char buffer[1 << 16];
    for (std::size_t left = inflated; left > 0 || stream.avail_in > 0;) {
        if (stream.avail_in == 0 && left > 0) {
            const std::size_t n = std::min(left, zeros.size());
            stream.next_in = reinterpret_cast<Bytef *>(zeros.data());
            stream.avail_in = uInt(n);
            left -= n;
        }
        // Z_FINISH is used only once the last input block has been handed over; before that the
        // stream keeps its state open.
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        // deflate is called until it leaves output space free, which means it has nothing more to
        // give for this input.
        do {
            stream.next_out = reinterpret_cast<Bytef *>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, flush);
            out.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0);
        // After the Z_FINISH pass the stream is complete, so the loop stops even though avail_in
        // could read as zero.
        if (flush == Z_FINISH) break;
    }
    deflateEnd(&stream);
    return out;
}

// Same layout as the data client tests: a temporary data folder and a server whose documents can
// be replaced per test.
class HostilePeerTest : public ::testing::Test {
protected:
    ApiClient data_client() {
        return ApiClient(QString::fromStdString(server.base_url()), ApiCacheStore(dir.config().api_cache_dir));
    }
    void serve_bundle(const QString &patch) {
        server.set_json("GET", "/data/meta.json", test::sample_meta(patch).dump());
        server.set_json("GET", "/data/static.json", test::sample_static_document().dump());
        server.set_json("GET", "/data/comps.json", test::sample_comps_document().dump());
    }

    test::TempDataDir dir;
    test::TestServer server;
};

}  // namespace

TEST_F(HostilePeerTest, DeeplyNestedNetworkDocumentsAreRefusedWithAMessage) {
    serve_bundle("17.2");
    // 400 KB of brackets, 200,000 levels: the comps document and a login answer's user.
    server.set_json("GET", "/data/comps.json", nested(200000, R"({"comps": )", "}"));
    ApiClient api = data_client();
    const QString message = test::user_error_text([&] { api.load_remote(); });
    EXPECT_EQ(message, "数据服务返回的 comps.json 不是有效的 JSON：JSON 嵌套超过 128 层");
    EXPECT_FALSE(QFile::exists(QDir(dir.config().api_cache_dir).filePath("meta/current.json")));

    server.set_json("POST", "/api/v1/auth/login", nested(200000, R"({"token": "t", "user": )", "}"));
    CommunityClient client(QString::fromStdString(server.base_url()), dir.file("session.json"));
    EXPECT_EQ(test::user_error_text([&] { client.login("amy", "password1"); }),
              "社区服务返回的内容不是有效的 JSON：JSON 嵌套超过 128 层");
    // The failed login leaves no token behind.
    EXPECT_TRUE(client.token().isEmpty());

    // A stored login whose validation answer nests too deep signs the user out, without a crash.
    test::write_test_file(dir.file("session.json"), R"({"token": "t", "user": {}})");
    server.set_json("GET", "/api/v1/me", nested(200000, R"({"user": )", "}"));
    CommunityClient stored(QString::fromStdString(server.base_url()), dir.file("session.json"));
    // The stored session is dropped together with its file when the /me answer cannot be parsed.
    EXPECT_FALSE(stored.validate_session());
    EXPECT_FALSE(QFile::exists(dir.file("session.json")));

    // Nesting up to 128 levels is still a document; one level more is not.
    EXPECT_TRUE(parse_json(QByteArray::fromStdString(nested(128))));
    QString error;
    EXPECT_FALSE(parse_json(QByteArray::fromStdString(nested(129)), &error));
    EXPECT_EQ(error, "JSON 嵌套超过 128 层");
}

// Each of the program's own files, when too deep to parse, is treated as missing: settings fall
// back to defaults, the session has no token, saved lineups are empty and the cache is absent.
TEST_F(HostilePeerTest, DeeplyNestedOrOversizedOwnFilesCountAsDamaged) {
    const std::string deep = nested(100000);
    test::write_test_file(dir.file("settings.json"),
                          QByteArray::fromStdString(R"({"auto_pick_hotkey": )" + deep + R"(, "window_width": 760})"));
    EXPECT_EQ(SettingsStore(dir.file("settings.json")).load(), AppSettings::defaults());

    test::write_test_file(dir.file("session.json"), QByteArray::fromStdString(R"({"token": )" + deep + "}"));
    EXPECT_TRUE(CommunityClient(QString::fromStdString(server.base_url()), dir.file("session.json")).token().isEmpty());

    test::write_test_file(dir.file("saved_lineups.json"),
                          QByteArray::fromStdString(R"({"lineups": [{"name": )" + deep + "}]}"));
    EXPECT_TRUE(SavedLineupStore(dir.file("saved_lineups.json")).load().empty());

    const QString meta = QDir(dir.config().api_cache_dir).filePath("meta/current.json");
    test::write_test_file(meta, QByteArray::fromStdString(R"({"patch": )" + deep + "}"));
    EXPECT_FALSE(data_client().load_cached());

    // A sparse 1 GB settings file is refused by its size, before any of it is read.
    {
        // resize grows the file to 1 GiB without writing the rest, so the disk holds little while
        // the reported size is huge.
        QFile huge(dir.file("settings.json"));
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly | QIODevice::Truncate));
        huge.write(R"({"window_width": 760})");
        ASSERT_TRUE(huge.resize(qint64(1) << 30));
    }
    EXPECT_EQ(SettingsStore(dir.file("settings.json")).load(), AppSettings::defaults());
    // read_file checks the size against SMALL_FILE_LIMIT and gives nothing, which is why memory
    // stays under the ceiling.
    EXPECT_FALSE(read_file(dir.file("settings.json"), SMALL_FILE_LIMIT));
    if (test::memory_ceilings_hold) {
        EXPECT_LT(peak_rss_mb(), 200);
    }
}

TEST_F(HostilePeerTest, ToolsRefuseDeeplyNestedInputWithoutCrashing) {
    // Only meta.json is deep; the other two inputs are minimal so that each tool gets as far as
    // that file.
    test::write_test_file(dir.file("in/meta.json"), QByteArray::fromStdString(nested(60000)));
    test::write_test_file(dir.file("in/static.json"), "{}");
    test::write_test_file(dir.file("in/comps.json"), "{}");
    struct Case {
        const char *program;
        QStringList args;
        const char *message;
    } cases[] = {
        {VELKOR_DATA_TOOL, {"inspect", dir.file("in")}, "嵌套超过 128 层"},
        {VELKOR_DATA_TOOL, {"publish", dir.file("in/meta.json"), dir.file("out")}, "不是有效的 JSON"},
        {VELKOR_OCR_TOOL, {"--names", dir.file("in/meta.json"), dir.file("in/none.png")}, "嵌套超过 128 层"},
    };
    // Each tool must exit normally, with a non-zero code and the expected message on stderr. The
    // publish case only has to say the input is not valid JSON.
    for (const Case &c : cases) {
        QProcess process;
        process.start(QString::fromUtf8(c.program), c.args);
        ASSERT_TRUE(process.waitForFinished(20000)) << c.program;
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << c.program << " crashed";
        EXPECT_NE(process.exitCode(), 0) << c.program;
        EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError()).contains(QString::fromUtf8(c.message)))
            << c.program;
    }
}

TEST_F(HostilePeerTest, InflatingAndOversizedAnswersAreAbortedAtTheirCap) {
    // A raw server: the gzip bomb is sent as it is, and the endless answer is streamed in chunks.
    const std::string bomb = gzip_of_zeros(std::size_t(1) << 30);  // 1 GiB inflated
    httplib::Server peer;
    // The gzip header is set by hand, so the bytes go out as they are and the client is the one to
    // decode them.
    peer.Get("/data/meta.json", [&](const httplib::Request &, httplib::Response &res) {
        res.set_header("Content-Encoding", "gzip");
        res.set_content(bomb, "application/octet-stream");
    });
    std::atomic<long long> streamed{0};
    // Each call of the provider writes 64 KiB and never ends the stream; streamed counts what was
    // handed out, to show where the client stopped reading.
    auto endless = [&](const httplib::Request &, httplib::Response &res) {
        res.set_chunked_content_provider("application/octet-stream", [&](size_t, httplib::DataSink &sink) {
            static const std::string block(1 << 16, ' ');
            streamed += static_cast<long long>(block.size());
            return sink.write(block.data(), block.size());
        });
    };
    peer.Get("/api/v1/share/posts", endless);
    peer.Get("/image.png", endless);
    // Binds a free port first, so the port is known before the listening thread starts.
    const int port = peer.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { peer.listen_after_bind(); });
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);

    ApiClient api(base, ApiCacheStore(dir.config().api_cache_dir));
    // Both the inflated meta answer and the streamed posts answer stop at the 32 MB cap with the
    // same message.
    EXPECT_EQ(test::user_error_text([&] { api.load_remote(); }), "服务器返回的内容超过 32 MB，已中止接收");

    CommunityClient client(base, dir.file("session.json"));
    EXPECT_EQ(test::user_error_text([&] { client.list_share_posts(); }), "服务器返回的内容超过 32 MB，已中止接收");
    // Under 40 MiB handed out shows the client closes the connection soon after passing the cap
    // rather than draining the stream.
    EXPECT_LT(streamed.load(), 40ll << 20);

    // An image past its cap is a failed download: no file, no image.
    ImageCache cache(ImageCacheOptions{dir.file("images"), 1, 0});
    const QString url = base + "/image.png";
    EXPECT_TRUE(cache.get(url).isNull());
    // Waits up to 200 × 50 ms = 10 s for the download to finish, then drains exactly one
    // completion.
    for (int i = 0; i < 200 && cache.pending_completions() == 0; ++i) QThread::msleep(50);
    ASSERT_EQ(cache.drain(), 1);
    // A second get starts over, because the failed download left nothing in memory or on disk.
    EXPECT_TRUE(cache.get(url).isNull());  // asks again, but nothing was kept
    EXPECT_TRUE(QDir(dir.file("images")).entryList(QDir::Files).isEmpty());

    // The server is stopped before join; otherwise listen_after_bind would never return.
    peer.stop();
    serving.join();
    const long peak = peak_rss_mb();
    std::printf("[ note ] peak RSS after a 1 GiB gzip answer and endless answers: %ld MB\n", peak);
    RecordProperty("peak_rss_mb", int(peak));
    if (test::memory_ceilings_hold) {
        EXPECT_LT(peak, 200);
    }
}

TEST_F(HostilePeerTest, FailedCacheWriteLeavesThePreviousBundleLoadable) {
    serve_bundle("17.1");
    ApiClient api = data_client();
    ASSERT_EQ(api.load_remote().summary.patch, "17.1");

    // The next patch's comps file cannot be written: a folder stands where it would go.
    serve_bundle("17.2");
    // A directory named comps/17.2.json stands where the next file must go, so writing the 17.2
    // bundle fails partway.
    ASSERT_TRUE(QDir().mkpath(QDir(dir.config().api_cache_dir).filePath("comps/17.2.json")));
    EXPECT_FALSE(test::user_error_text([&] { api.load_remote(); }).isEmpty());

    // A fresh client still loads 17.1 from the cache, so current.json was not switched to 17.2 and
    // no .tmp file remains.
    const std::optional<CompBundle> cached = data_client().load_cached();
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->summary.patch, "17.1");
    EXPECT_EQ(cached->summary.source, "cache");
    EXPECT_FALSE(QFile::exists(QDir(dir.config().api_cache_dir).filePath("comps/17.2.tmp")));
}
