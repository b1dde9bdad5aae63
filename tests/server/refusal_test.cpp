// Requests the program's client never sends: malformed bodies, wrong types, bad ids, oversize or
// non-image uploads, attempts to act without or with someone else's rights, hostile text.
#include <filesystem>
#include <fstream>

#include <QByteArray>

#include <gtest/gtest.h>

#include "running_server.h"
#include "support/hostile_images.h"

namespace velkor::test {
namespace {

class RefusalTest : public ::testing::Test {
protected:
    RunningServer service{{}, 4096};

    std::string token_of(const std::string &name) {
        auto answer = raw_request(service.base_url(), "POST", "/api/v1/auth/register",
                                  Json{{"username", name}, {"password", "password-1"}}.dump());
        EXPECT_EQ(answer.status, 200) << answer.text;
        return answer.body.value("token", "");
    }
    RawAnswer post(const std::string &path, const std::string &body, const std::string &token = {}) {
        return raw_request(service.base_url(), "POST", path, body, token);
    }
    RawAnswer get(const std::string &path, const std::string &token = {}) {
        return raw_request(service.base_url(), "GET", path, {}, token);
    }
};

TEST_F(RefusalTest, MalformedRequestsGetClearAnswers) {
    std::string token = token_of("alice");
    auto post_id = post("/api/v1/share/posts", R"({"body":"p","image_base64":"","image_name":""})", token)
                       .body["post"]["id"]
                       .get<long long>();
    std::string png = png_of(2, 2).toBase64().toStdString();
    std::string big_png = QByteArray("\x89PNG\r\n\x1a\n" + QByteArray(5000, 'x')).toBase64().toStdString();
    std::string text_file = QByteArray("<?php system($_GET['c']); ?>").toBase64().toStdString();
    struct Case {
        const char *path;
        std::string body;
        int status;
        const char *message;
    };
    const Case cases[] = {
        {"/api/v1/auth/login", "{", 400, "请求内容不是有效的 JSON"},
        {"/api/v1/auth/login", "[1,2]", 400, "请求内容必须是 JSON 对象"},
        {"/api/v1/auth/login", R"({"username":"alice"})", 400, "缺少字段 password"},
        {"/api/v1/auth/register", R"({"username":7,"password":"12345678"})", 400, "字段 username 必须是文本"},
        {"/api/v1/auth/register", "\"\xff\xfe\"", 400, "请求内容不是有效的 JSON"},
        {"/api/v1/share/posts", R"({"body":"","image_base64":"","image_name":""})", 400, "内容不能为空"},
        {"/api/v1/share/posts", R"({"body":["x"]})", 400, "字段 body 必须是文本"},
        {"/api/v1/share/posts", R"({"body":"","image_base64":"@@@@","image_name":"a.png"})", 400,
         "图片数据不是有效的 Base64"},
        {"/api/v1/share/posts", R"({"body":"","image_base64":")" + text_file + R"(","image_name":"a.png"})", 400,
         "只支持 PNG、JPEG、WebP 或 GIF 图片"},
        {"/api/v1/share/posts", R"({"body":"","image_base64":")" + big_png + R"(","image_name":"a.png"})", 413,
         "图片太大，最大 4 KB"},
        {"/api/v1/share/posts", Json{{"body", std::string(2001, 'x')}}.dump(), 400, "内容最长 2000 个字符"},
        {"/api/v1/comments", R"({"target_type":"comp","body":"x"})", 400, "缺少字段 target_id"},
        {"/api/v1/comments", R"({"target_type":"comp","target_id":[1],"body":"x"})", 400,
         "字段 target_id 必须是文本或整数"},
        {"/api/v1/comments", R"({"target_type":"comp","target_id":"1","body":"x","parent_id":"2"})", 400,
         "字段 parent_id 必须是整数"},
        {"/api/v1/comments", R"({"target_type":"comp","target_id":"1","body":"x","parent_id":99})", 404,
         "回复的评论不存在"},
        {"/api/v1/comments", R"({"target_type":"Comp X","target_id":"1","body":"x"})", 400, "目标类型无效"},
        {"/api/v1/comments", R"({"target_type":"comp","target_id":"","body":"x"})", 400, "目标编号无效"},
        {"/api/v1/comments", R"({"target_type":"share_post","target_id":"01","body":"x"})", 404, "分享不存在"},
        {"/api/v1/content/like", R"({"target_type":"comp"})", 400, "缺少字段 target_id"},
        {"/api/v1/share/posts/abc/like", "", 404, "分享不存在"},
        {"/api/v1/share/posts/99999999999999999999/like", "", 404, "分享不存在"},
        {"/api/v1/comments/-1/like", "", 404, "评论不存在"},
        {"/api/v1/share/posts/1/report", R"({"reason":5})", 400, "字段 reason 必须是文本"},
        {"/api/v1/nothing", "", 404, "请求的地址不存在"},
    };
    for (const auto &k : cases) {
        auto answer = post(k.path, k.body, token);
        EXPECT_EQ(answer.status, k.status) << k.path << " " << k.body.substr(0, 80);
        EXPECT_EQ(error_of(answer), k.message) << k.path << " " << k.body.substr(0, 80);
    }
    EXPECT_EQ(
        post("/api/v1/share/posts", R"({"body":"","image_base64":")" + png + R"(","image_name":"a"})", token).status,
        200);

    auto query = get("/api/v1/comments?target_type=comp");
    EXPECT_EQ(query.status, 400);
    EXPECT_EQ(error_of(query), "缺少参数 target_id");
    EXPECT_EQ(error_of(get("/api/v1/content/summary?target_id=1")), "缺少参数 target_type");
    EXPECT_EQ(error_of(get("/api/v1/share/images/0123456789abcdef0123456789abcdef.png")), "图片不存在");
    (void)post_id;
}

TEST_F(RefusalTest, OversizeBodyIsRefusedBeforeReading) {
    // Room for the configured 4096-byte picture in base64 and 64 KB for the rest of the post.
    const std::size_t limit = 4096 / 3 * 4 + 64 * 1024;
    std::string token = token_of("alice");
    auto at_limit = post("/api/v1/share/posts", std::string(limit, 'a'), token);
    EXPECT_EQ(at_limit.status, 400);  // read, and refused as JSON
    auto answer = post("/api/v1/share/posts", std::string(limit + 1, 'a'), token);
    EXPECT_EQ(answer.status, 413);
    EXPECT_EQ(error_of(answer), "请求内容太大");
}

TEST_F(RefusalTest, TokensAreCheckedOnEveryWrite) {
    std::string alice = token_of("alice");
    std::string bob = token_of("bob");
    long long post_id = post("/api/v1/share/posts", R"({"body":"p"})", alice).body["post"]["id"];
    std::string like = "/api/v1/share/posts/" + std::to_string(post_id) + "/like";

    // Forged, malformed and revoked tokens.
    for (const std::string &bad : {std::string(64, 'a'), alice + "x", std::string("' OR '1'='1")}) {
        auto answer = post(like, "", bad);
        EXPECT_EQ(answer.status, 401);
        EXPECT_EQ(error_of(answer), "登录已失效，请重新登录");
    }
    httplib::Client raw(service.base_url());
    auto basic = raw.Post(like, httplib::Headers{{"Authorization", "Basic " + alice}}, "", "application/json");
    ASSERT_TRUE(basic);
    EXPECT_EQ(basic->status, 401);

    EXPECT_EQ(post("/api/v1/auth/logout", "", bob).status, 200);
    auto revoked = post(like, "", bob);
    EXPECT_EQ(revoked.status, 401);
    EXPECT_EQ(error_of(revoked), "登录已失效，请重新登录");
    EXPECT_EQ(post("/api/v1/auth/logout", "", bob).status, 401);

    // Another user's like is theirs: carol's toggle adds her own and leaves alice's.
    EXPECT_TRUE(post(like, "", alice).body["liked"].get<bool>());
    std::string carol = token_of("carol");
    auto carols = post(like, "", carol);
    EXPECT_TRUE(carols.body["liked"].get<bool>());
    EXPECT_EQ(carols.body["like_count"], 2);
    EXPECT_EQ(post(like, "", carol).body["like_count"], 1);
    auto feed = get("/api/v1/share/posts", alice);
    EXPECT_TRUE(feed.body["posts"][0]["liked"].get<bool>());

    // Reporting twice replaces one's own report; another user's report stays.
    std::string report = "/api/v1/share/posts/" + std::to_string(post_id) + "/report";
    EXPECT_EQ(post(report, R"({"reason":"spam"})", alice).status, 200);
    EXPECT_EQ(post(report, R"({"reason":"again"})", carol).status, 200);
    EXPECT_EQ(post(report, R"({"reason":"changed"})", carol).status, 200);
    auto reasons = service.server().database().read([](server::Connection &c) {
        std::vector<std::string> out;
        auto rows = c.prepare("SELECT reason FROM post_reports ORDER BY user_id");
        while (rows.step()) out.push_back(rows.text_at(0));
        return out;
    });
    EXPECT_EQ(reasons, (std::vector<std::string>{"spam", "changed"}));

    // The token itself is stored only as its digest.
    auto stored = service.server().database().read([&](server::Connection &c) {
        auto rows = c.prepare("SELECT token_hash FROM tokens");
        std::vector<std::string> out;
        while (rows.step()) out.push_back(rows.text_at(0));
        return out;
    });
    for (const auto &hash : stored) EXPECT_NE(hash, alice);
    EXPECT_EQ(stored.size(), 2u);  // alice and carol; bob logged out
}

TEST_F(RefusalTest, HostileTextIsStoredAsTextAndPathsStayInside) {
    const std::string hostile[] = {
        "'; DROP TABLE posts; --", "\" OR 1=1 --", "../../etc/passwd",
        "..\\..\\windows",         "%2e%2e%2f",    "<script>x</script>",
    };
    std::string token = token_of("x'); DELETE FROM users; --");
    auto me = get("/api/v1/me", token);
    EXPECT_EQ(me.body["user"]["username"], "x'); DELETE FROM users; --");
    std::string png = png_of(2, 2).toBase64().toStdString();
    for (const auto &text : hostile) {
        auto created = post("/api/v1/share/posts",
                            Json{{"body", text}, {"image_base64", png}, {"image_name", text}}.dump(), token);
        ASSERT_EQ(created.status, 200) << text;
        EXPECT_EQ(created.body["post"]["body"], text);
        std::string url = created.body["post"]["image_url"];
        EXPECT_TRUE(server::ImageStore::is_stored_name(url.substr(url.rfind('/') + 1))) << url;

        // A comp's id is a decimal number: hostile text there is refused, in a body it is text.
        auto comment =
            post("/api/v1/comments", Json{{"target_type", "comp"}, {"target_id", text}, {"body", text}}.dump(), token);
        EXPECT_EQ(comment.status, 400) << text;
        const std::string comp_id = std::to_string(&text - hostile + 1);
        comment = post("/api/v1/comments", Json{{"target_type", "comp"}, {"target_id", comp_id}, {"body", text}}.dump(),
                       token);
        ASSERT_EQ(comment.status, 200) << text;
        auto listed = get("/api/v1/comments?target_type=comp&target_id=" + comp_id);
        ASSERT_EQ(listed.body["comments"].size(), 1u) << text;
        EXPECT_EQ(listed.body["comments"][0]["body"], text);
        EXPECT_EQ(post("/api/v1/share/posts/1/report", Json{{"reason", text}}.dump(), token).status, 200);
        auto type = post("/api/v1/content/like", Json{{"target_type", text}, {"target_id", "1"}}.dump(), token);
        EXPECT_EQ(type.status, 400) << text;
    }
    EXPECT_EQ(get("/api/v1/share/posts").body["posts"].size(), std::size(hostile));

    // Only names the store made are served; nothing outside the image folder.
    std::filesystem::path outside = std::filesystem::path(service.data_dir()) / "velkor.db";
    // On PostgreSQL the folder holds no database: a file of that name is the target instead.
    if (!std::filesystem::exists(outside)) std::ofstream(outside) << "not an image";
    ASSERT_TRUE(std::filesystem::exists(outside));
    for (const char *path : {"/api/v1/share/images/..%2fvelkor.db", "/api/v1/share/images/%2e%2e%2fvelkor.db",
                             "/api/v1/share/images/velkor.db", "/api/v1/share/images/..",
                             "/api/v1/share/images/../../velkor.db", "/data/..%2f..%2fvelkor.db"}) {
        auto answer = get(path);
        EXPECT_EQ(answer.status, 404) << path;
        EXPECT_TRUE(answer.body.is_object()) << path;
        EXPECT_EQ(answer.text.find("SQLite"), std::string::npos) << path;
    }
    // The schema survived every text.
    EXPECT_EQ(get("/api/v1/me", token).status, 200);
}

}  // namespace
}  // namespace velkor::test
