/*
 * Tests ApiClient against a local test server and its on-disk cache. Each fixture gets a temporary
 * data folder and a server whose three documents, meta, static and comps, can be swapped between
 * calls. The tests cover a remote load that publishes units and writes one file per patch,
 * failures that leave the previous cache and bundle alone, refusal of another season, a local
 * analysis file that borrows static data, cache file naming and refusal of redirects.
 */
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "data/data_fixtures.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "velkor/core/data/api_client.h"
#include "velkor/core/base/user_error.h"

using namespace velkor;

namespace {

std::string dump(const Json &document) { return document.dump(); }

// Each test gets its own temporary data folder and its own server, so cache files and served
// documents never carry over between tests.
class DataClientTest : public ::testing::Test {
protected:
    // Serves all three documents at once; calling it again with other meta replaces only what the
    // next load receives.
    void serve(const Json &meta) {
        server.set_json("GET", "/data/meta.json", dump(meta));
        server.set_json("GET", "/data/static.json", dump(test::sample_static_document()));
        server.set_json("GET", "/data/comps.json", dump(test::sample_comps_document()));
    }
    // Passing a path makes the client read comps from that analysis file instead of the service;
    // the cache folder is the same in both modes.
    ApiClient client(std::optional<QString> local = std::nullopt) {
        return ApiClient(QString::fromStdString(server.base_url()), ApiCacheStore(dir.config().api_cache_dir), local);
    }
    QString cached(const QString &relative) { return QDir(dir.config().api_cache_dir).filePath(relative); }

    test::TempDataDir dir;
    test::TestServer server;
};

}  // namespace

TEST_F(DataClientTest, RemoteLoadNormalisesPublishesAndCaches) {
    serve(test::sample_meta("17.2 b/1"));
    ApiClient api = client();
    EXPECT_TRUE(api.units()->empty());
    // Details need a loaded bundle first: before any load, asking for comp 1 throws a user error
    // rather than fetching.
    EXPECT_EQ(test::user_error_text([&] { api.load_detail_remote(1); }), "阵容明细还没加载");

    CompBundle bundle = api.load_remote();
    EXPECT_EQ(bundle.summary.source, "server");
    EXPECT_EQ(bundle.summary.patch, "17.2 b/1");
    EXPECT_EQ(bundle.comps.size(), 3u);
    EXPECT_EQ(api.units()->size(), 63);
    ASSERT_TRUE(api.load_detail_remote(1));
    // Comp 1's detail lists Jhin's builds in served order; the first one, with count 7, is the
    // Deathblade build from the fixture.
    EXPECT_EQ((*api.load_detail_cached(1))["builds"]["TFT17_Jhin"][0]["count"], 7);
    EXPECT_EQ(api.load_detail_cached(99), nullptr);

    // The first load fetches each document exactly once, and every request asks for JSON.
    for (const char *path : {"/data/meta.json", "/data/static.json", "/data/comps.json"}) {
        auto requests = server.requests_to(path);
        ASSERT_EQ(requests.size(), 1u) << path;
        EXPECT_EQ(requests[0].header("Accept"), "application/json");
    }
    // The patch names the files, made safe: blank and slash become underscores.
    EXPECT_TRUE(QFile::exists(cached("meta/current.json")));
    // The patch "17.2 b/1" becomes "17.2_b_1", so both patch files land directly in their folders
    // and never in a subfolder.
    EXPECT_TRUE(QFile::exists(cached("static/17.2_b_1.json")));
    EXPECT_TRUE(QFile::exists(cached("comps/17.2_b_1.json")));
    // current.json is written through a .tmp file; no temporary file may be left behind after a
    // successful load.
    EXPECT_FALSE(QFile::exists(cached("meta/current.tmp")));
    // Written as received, compact, non-ASCII as it is.
    const QByteArray comps = test::read_test_file(cached("comps/17.2_b_1.json"));
    EXPECT_TRUE(comps.contains("快速九五"));
    // The stored comps file parses back to exactly the served document.
    EXPECT_EQ(parse_json(comps).value(), Json(test::sample_comps_document()));

    // A second patch keeps the first one's files; current.json names the newer.
    serve(test::sample_meta("17.3"));
    // A load of patch 17.3 adds new files next to the 17.2 ones; only meta/current.json changes to
    // point at 17.3.
    api.load_remote();
    EXPECT_TRUE(QFile::exists(cached("comps/17.2_b_1.json")));
    EXPECT_TRUE(QFile::exists(cached("comps/17.3.json")));
    EXPECT_EQ(json_text(*api.cache().read_meta(), "patch"), "17.3");

    // A fresh client reads the cache back.
    ApiClient again = client();
    auto from_cache = again.load_cached();
    ASSERT_TRUE(from_cache);
    EXPECT_EQ(from_cache->summary.source, "cache");
    EXPECT_EQ(from_cache->summary.patch, "17.3");
    EXPECT_EQ(from_cache->comps.size(), 3u);
    EXPECT_EQ(from_cache->comps[0].title, bundle.comps[0].title);
}

// With nothing served and an empty cache, load_cached gives absent while load_remote throws.
TEST_F(DataClientTest, FailedRemoteLoadLeavesCacheUntouched) {
    ApiClient api = client();
    EXPECT_FALSE(api.load_cached());                                            // empty cache
    EXPECT_FALSE(test::user_error_text([&] { api.load_remote(); }).isEmpty());  // nothing served: 404

    serve(test::sample_meta());
    api.load_remote();
    const QByteArray before = test::read_test_file(cached("meta/current.json"));

    // A 500 on the third document throws a message naming the status and the full URL, and it must
    // not touch the meta file from the earlier good load.
    server.set_json("GET", "/data/comps.json", "{}", 500);
    EXPECT_EQ(test::user_error_text([&] { api.load_remote(); }),
              QString("数据服务返回 HTTP 500（服务器错误）：%1/data/comps.json")
                  .arg(QString::fromStdString(server.base_url())));
    // A 200 answer whose body is not JSON is also refused, with the file's name in the message.
    server.set("GET", "/data/comps.json", {200, "not json", "application/json", {}, {}});
    EXPECT_TRUE(
        test::user_error_text([&] { api.load_remote(); }).startsWith("数据服务返回的 comps.json 不是有效的 JSON："));
    EXPECT_EQ(test::read_test_file(cached("meta/current.json")), before);

    // The previous bundle stays published and loadable from the cache.
    EXPECT_EQ(api.units()->size(), 63);
    EXPECT_TRUE(api.load_cached());

    // A service that is not there.
    server.stop();
    EXPECT_FALSE(test::user_error_text([&] { api.load_remote(); }).isEmpty());
}

// A set-16 bundle is refused by message in all three ways in, and a refused remote load writes
// nothing to the cache.
TEST_F(DataClientTest, OtherSeasonRefusedFromServiceCacheAndAnalysisFile) {
    const QString season16 = "数据赛季不匹配：当前客户端固定为 Set 17，服务器返回 Set 16";
    serve(test::sample_meta("16.9", "16"));
    ApiClient api = client();
    EXPECT_EQ(test::user_error_text([&] { api.load_remote(); }), season16);
    EXPECT_FALSE(QFile::exists(cached("meta/current.json")));
    EXPECT_FALSE(QFile::exists(cached("comps/16.9.json")));

    // A cached bundle of another set fails with the same message rather than counting as absent.
    api.cache().write_meta(test::sample_meta("16.9", "16"));
    api.cache().write_static("16.9", test::sample_static_document());
    api.cache().write_comps("16.9", test::sample_comps_document());
    EXPECT_EQ(test::user_error_text([&] { api.load_cached(); }), season16);

    // Cache with meta but no static file: absent.
    api.cache().write_meta(test::sample_meta("17.5"));
    api.cache().write_comps("17.5", test::sample_comps_document());
    EXPECT_FALSE(api.load_cached());

    // An analysis file of set 16.
    const QString analysis = dir.file("analysis16.json");
    test::write_test_file(
        analysis, QByteArray::fromStdString(Json({{"filters", {{"tft_set_number", 16}, {"patch", "16.9"}}}}).dump()));
    // The analysis file is checked for its set before anything else; load_cached on it gives
    // absent instead of throwing.
    ApiClient local = client(analysis);
    EXPECT_EQ(test::user_error_text([&] { local.load_remote(); }), season16);
    EXPECT_FALSE(local.load_cached());
}

// The analysis file has no static data, so the client takes it from the cache or else from the
// service's static.json. It stores that file under the analysis patch, 17.9, and never asks for
// meta.
TEST_F(DataClientTest, LocalAnalysisTakesStaticFromCacheOrService) {
    const Json analysis = {{"filters", {{"tft_set_number", 17}, {"patch", "17.9"}}},
                           {"total_participants", 100},
                           {"generated_at", "2026-12-02T00:00:00Z"},
                           {"compositions",
                            {{{"sample_count", 10},
                              {"avg_placement", 4.0},
                              {"common_units", {{{"id", "TFT17_Jhin"}}, {{"id", "TFT17_Jinx"}}}}}}}};
    const QString path = dir.file("my analysis.json");
    test::write_test_file(path, QByteArray::fromStdString(analysis.dump()));

    // No static file anywhere: fetched from the service and stored under the analysis patch.
    server.set_json("GET", "/data/static.json", dump(test::sample_static_document()));
    ApiClient api = client(path);
    CompBundle bundle = api.load_remote();
    // The source names the analysis file by its file name alone, blank included, without its
    // folder.
    EXPECT_EQ(bundle.summary.source, "local:my analysis.json");
    EXPECT_EQ(bundle.summary.updated_at, "2026-12-02T00:00:00Z");
    ASSERT_EQ(bundle.comps.size(), 1u);
    EXPECT_EQ(bundle.comps[0].heroes.size(), 2u);
    EXPECT_EQ(bundle.comps[0].tier, "S");
    EXPECT_TRUE(QFile::exists(cached("static/17.9.json")));
    EXPECT_EQ(server.count("/data/static.json"), 1u);
    EXPECT_EQ(server.count("/data/meta.json"), 0u);

    // Next time the cached static file serves; the service is not asked again.
    server.set_json("GET", "/data/static.json", "{}", 500);
    EXPECT_TRUE(api.load_cached());
    EXPECT_EQ(api.load_cached()->summary.source, "local:my analysis.json");
    EXPECT_EQ(server.count("/data/static.json"), 1u);

    // A file that is not JSON: load_cached gives absent, load_remote reports it.
    test::write_test_file(path, "{ nope");
    EXPECT_FALSE(api.load_cached());
    EXPECT_EQ(test::user_error_text([&] { api.load_remote(); }), "本地分析文件不是有效的 JSON：my analysis.json");
}

// Every backslash, colon, asterisk, question mark, quote, angle bracket, bar, blank and slash
// becomes one underscore. Dots, hyphens and non-ASCII letters stay, so "../../etc" loses its
// slashes but keeps its dots.
TEST(CacheStore, SafeNamesAndTolerantReading) {
    EXPECT_EQ(safe_version_name("17.2 b/1"), "17.2_b_1");
    EXPECT_EQ(safe_version_name("版本-17_a.b"), "版本-17_a.b");
    EXPECT_EQ(safe_version_name("../../etc"), ".._.._etc");
    EXPECT_EQ(safe_version_name("a\\b:c*?\"<>|"), "a_b_c______");

    test::TempDataDir dir;
    ApiCacheStore store(dir.config().api_cache_dir);
    EXPECT_FALSE(store.read_meta());
    // An empty version still gives a file, static/.json, and it reads back.
    store.write_static("", Json{{"a", 1}});
    EXPECT_TRUE(QFile::exists(dir.config().api_cache_dir + "/static/.json"));
    EXPECT_EQ(*store.read_static(""), Json({{"a", 1}}));

    // Bytes that are not UTF-8, and a JSON array where an object is expected, both read as absent
    // rather than throwing.
    test::write_test_file(store.version_path("comps", "x"), "\xff\xfe{");
    EXPECT_FALSE(store.read_comps("x"));
    test::write_test_file(store.version_path("comps", "y"), "[1, 2]");
    EXPECT_FALSE(store.read_comps("y"));

    // A write that cannot happen reaches the caller.
    test::write_test_file(dir.config().api_cache_dir + "/blocked", "file, not a folder");
    ApiCacheStore blocked(dir.config().api_cache_dir + "/blocked");
    EXPECT_THROW(blocked.write_meta(Json::object()), UserError);
}

// The data service's documents are not fetched from wherever a redirect points.
TEST_F(DataClientTest, ARedirectIsAFailureWithASentence) {
    serve(test::sample_meta("17.2 b/1"));
    test::TestServer elsewhere("127.0.0.2", server.port());
    elsewhere.set_json("GET", "/data/meta.json", dump(test::sample_meta("17.2 b/1")));
    test::CannedResponse redirect = test::reply(302, "");
    redirect.headers = {{"Location", elsewhere.base_url() + "/data/meta.json"}};
    server.set("GET", "/data/meta.json", redirect);
    ApiClient api = client();
    EXPECT_EQ(test::user_error_text([&] { api.load_remote(); }),
              "数据服务要求跳转到其他地址，已拒绝，请检查服务地址设置");
    // The second server must never have been contacted: the redirect is refused, not followed.
    EXPECT_TRUE(elsewhere.requests().empty());
}
