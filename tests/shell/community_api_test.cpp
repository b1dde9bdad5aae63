#include <functional>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/test_server.h"
#include "velkor/core/community/community_client.h"
#include "velkor/core/base/http_client.h"
#include "velkor/core/base/json_io.h"
#include "velkor/core/base/user_error.h"

using namespace velkor;
using velkor::test::CannedResponse;
using velkor::test::reply;
using velkor::test::TempDataDir;
using velkor::test::TestServer;

namespace {

Json parsed(const std::string &text) { return Json::parse(text); }

QString message_of(const std::function<void()> &call) {
    try {
        call();
    } catch (const UserError &error) {
        return error.text();
    }
    return QStringLiteral("<no error>");
}

// A loopback socket on an ephemeral port; listening, it accepts connections but never answers.
struct LoopbackSocket {
    int fd = -1;
    int port = 0;
    explicit LoopbackSocket(bool listening) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
        port = ntohs(addr.sin_port);
        if (listening) ::listen(fd, 8);
    }
    ~LoopbackSocket() { close(); }
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    LoopbackSocket(const LoopbackSocket &) = delete;
    LoopbackSocket &operator=(const LoopbackSocket &) = delete;
};

void store_session(const QString &path, const QByteArray &bytes) { velkor::test::write_test_file(path, bytes); }

class CommunityClientTest : public ::testing::Test {
protected:
    TempDataDir dir;
    TestServer server;
    QString session_path() const { return dir.config().session_path; }
    std::unique_ptr<CommunityClient> signed_in_client(const QByteArray &token = "tok-1") {
        store_session(session_path(), R"({"token": ")" + token + R"(", "user": {"username": "amy"}})");
        return std::make_unique<CommunityClient>(QString::fromStdString(server.base_url()) + "//", session_path());
    }
};

struct OperationCase {
    const char *name;
    std::function<void(CommunityClient &)> call;
    std::string method;
    std::string path;
    std::string query;
    std::string body;  // expected JSON body; empty when none is sent
    bool bearer;
};

TEST_F(CommunityClientTest, EveryOperationSendsItsMethodPathQueryBodyAndBearer) {
    const std::vector<OperationCase> cases = {
        {"validate", [](auto &c) { c.validate_session(); }, "GET", "/api/v1/me", "", "", true},
        {"list posts", [](auto &c) { c.list_share_posts(); }, "GET", "/api/v1/share/posts", "", "", true},
        {"create post", [](auto &c) { c.create_share_post("你好"); }, "POST", "/api/v1/share/posts", "",
         R"({"body": "你好", "image_base64": "", "image_name": ""})", true},
        {"create post with image", [](auto &c) { c.create_share_post("b", "AAE=", "a.png"); }, "POST",
         "/api/v1/share/posts", "", R"({"body": "b", "image_base64": "AAE=", "image_name": "a.png"})", true},
        {"list comments", [](auto &c) { c.list_comments("comp", "阵容 1&x=2"); }, "GET", "/api/v1/comments",
         "target_type=comp&target_id=%E9%98%B5%E5%AE%B9%201%26x%3D2", "", true},
        {"comment", [](auto &c) { c.create_comment("comp", "12", "好"); }, "POST", "/api/v1/comments", "",
         R"({"target_type": "comp", "target_id": "12", "body": "好"})", true},
        {"comment parent 0", [](auto &c) { c.create_comment("comp", "12", "x", 0); }, "POST", "/api/v1/comments", "",
         R"({"target_type": "comp", "target_id": "12", "body": "x"})", true},
        {"reply", [](auto &c) { c.create_comment("share_post", "3", "re", 7); }, "POST", "/api/v1/comments", "",
         R"({"target_type": "share_post", "target_id": "3", "body": "re", "parent_id": 7})", true},
        {"like comment", [](auto &c) { c.like_comment(42); }, "POST", "/api/v1/comments/42/like", "", "", true},
        {"report comment", [](auto &c) { c.report_comment(42, "垃圾"); }, "POST", "/api/v1/comments/42/report", "",
         R"({"reason": "垃圾"})", true},
        {"summary", [](auto &c) { c.content_summary("comp", "5"); }, "GET", "/api/v1/content/summary",
         "target_type=comp&target_id=5", "", true},
        {"like content", [](auto &c) { c.like_content("comp", "5"); }, "POST", "/api/v1/content/like", "",
         R"({"target_type": "comp", "target_id": "5"})", true},
        {"like post", [](auto &c) { c.like_share_post(9); }, "POST", "/api/v1/share/posts/9/like", "", "", true},
        {"report post", [](auto &c) { c.report_share_post(9); }, "POST", "/api/v1/share/posts/9/report", "",
         R"({"reason": ""})", true},
        {"login", [](auto &c) { c.login("amy", " pw "); }, "POST", "/api/v1/auth/login", "",
         R"({"username": "amy", "password": " pw "})", false},
        {"register", [](auto &c) { c.register_account("", ""); }, "POST", "/api/v1/auth/register", "",
         R"({"username": "", "password": ""})", false},
        {"logout", [](auto &c) { c.logout(); }, "POST", "/api/v1/auth/logout", "", "", true},
    };
    for (const auto &op : cases) {
        SCOPED_TRACE(op.name);
        server.set_json(op.method, op.path, R"({"token": "tok-1", "user": {"username": "amy"}})");
        server.clear_requests();
        auto client = signed_in_client();
        op.call(*client);
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        const auto &r = requests[0];
        EXPECT_EQ(r.method, op.method);
        EXPECT_EQ(r.path, op.path);
        EXPECT_EQ(r.query, op.query);
        if (op.body.empty()) {
            EXPECT_EQ(r.body, "");
            EXPECT_FALSE(r.has_header("Content-Type"));
        } else {
            EXPECT_EQ(parsed(r.body), parsed(op.body));
            EXPECT_EQ(parsed(r.body).dump(), parsed(op.body).dump());  // member order too
            EXPECT_EQ(r.header("Content-Type"), "application/json");
        }
        if (op.bearer)
            EXPECT_EQ(r.header("Authorization"), "Bearer tok-1");
        else
            EXPECT_FALSE(r.has_header("Authorization"));
    }
}

TEST_F(CommunityClientTest, ListingsWithoutTokenCarryNoAuthorization) {
    server.set_json("GET", "/api/v1/share/posts", R"({"posts": [{"id": 1}]})");
    CommunityClient client(QString::fromStdString(server.base_url()), session_path());
    EXPECT_TRUE(client.headers().empty());
    EXPECT_EQ(client.list_share_posts().size(), 1u);
    EXPECT_FALSE(server.requests()[0].has_header("Authorization"));
}

TEST_F(CommunityClientTest, ResponseMembersAreReadTolerantly) {
    auto client = signed_in_client();
    server.set_json("GET", "/api/v1/share/posts", R"({"posts": null})");
    EXPECT_TRUE(client->list_share_posts().empty());
    server.set_json("GET", "/api/v1/comments", R"({})");
    EXPECT_TRUE(client->list_comments("comp", "1").empty());
    server.set_json("POST", "/api/v1/comments", R"({"comment": {"id": 5}})");
    EXPECT_EQ(client->create_comment("comp", "1", "x").id, 5);
    server.set_json("POST", "/api/v1/share/posts", R"({})");
    EXPECT_EQ(client->create_share_post("x"), Post{});
    server.set_json("GET", "/api/v1/content/summary", R"({"like_count": 3, "liked": true})");
    EXPECT_EQ(client->content_summary("comp", "1"),
              (ContentSummary{.like_count = 3, .liked = true, .comment_count = std::nullopt}));
}

TEST_F(CommunityClientTest, ErrorMessages) {
    struct Case {
        int status;
        std::string body;
        std::string content_type;
        QString message;
    };
    const std::vector<Case> cases = {
        {400, R"({"error": "用户名已存在"})", "application/json", "用户名已存在"},
        {403, R"({"error": ""})", "application/json", R"({"error": ""})"},
        {409, R"({"detail": "x"})", "application/json", R"({"detail": "x"})"},
        {500, R"(["error"])", "application/json", R"(["error"])"},
        {502, "Bad gateway", "text/plain", "Bad gateway"},
        {401, "", "text/plain", "请求失败：401"},
        {503, "", "text/plain", "请求失败：503"},
    };
    auto client = signed_in_client();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        server.set("GET", "/api/v1/share/posts", reply(c.status, c.body, c.content_type));
        EXPECT_EQ(message_of([&] { client->list_share_posts(); }), c.message);
    }
    // A success whose body is not JSON fails with the parser's message.
    server.set("GET", "/api/v1/share/posts", reply(200, "<html>", "text/html"));
    EXPECT_EQ(message_of([&] { client->list_share_posts(); }),
              "社区服务返回的内容不是有效的 JSON：JSON 格式错误（第 1 字节）");
}

TEST_F(CommunityClientTest, AnswersOfUpToThirtyTwoMegabytesAreRead) {
    auto client = signed_in_client();
    const std::string posts = R"({"posts": []})";
    server.set("GET", "/api/v1/share/posts", reply(200, posts + std::string((32 << 20) - posts.size(), ' ')));
    EXPECT_EQ(message_of([&] { EXPECT_TRUE(client->list_share_posts().empty()); }), "<no error>");
    server.set("GET", "/api/v1/share/posts", reply(200, posts + std::string((32 << 20) - posts.size() + 1, ' ')));
    EXPECT_EQ(message_of([&] { client->list_share_posts(); }), "服务器返回的内容超过 32 MB，已中止接收");
}

TEST_F(CommunityClientTest, TransportFailuresReadAsChineseSentences) {
    // Bound but not listening: connections are refused, and the port stays taken so the client
    // cannot pick it as its own source port and connect to itself.
    LoopbackSocket probe(false);
    CommunityClient client(QStringLiteral("http://127.0.0.1:%1").arg(probe.port), session_path());
    EXPECT_EQ(message_of([&] { client.list_share_posts(); }), "无法连接社区服务，请检查网络后重试");

    // Accepted and never answered: the request's time-out is a failure of its own kind.
    LoopbackSocket silent(true);
    HttpSession session;
    HttpRequest request;
    request.url = QStringLiteral("http://127.0.0.1:%1/").arg(silent.port);
    request.timeout_ms = 300;
    try {
        session.perform(request);
        ADD_FAILURE() << "the silent service answered";
    } catch (const HttpError &error) {
        EXPECT_EQ(error.failure(), HttpFailure::timed_out) << error.what();
        EXPECT_EQ(network_failure_text(error, QStringLiteral("数据服务")), "数据服务响应超时，请稍后重试");
    }
}

TEST_F(CommunityClientTest, CookiesSetByTheServiceAreSentBack) {
    CannedResponse with_cookie = reply(200, R"({"posts": []})");
    with_cookie.headers = {{"Set-Cookie", "sid=abc123; Path=/"}};
    server.set("GET", "/api/v1/share/posts", with_cookie);
    server.set_json("GET", "/api/v1/comments", R"({"comments": []})");
    CommunityClient client(QString::fromStdString(server.base_url()), session_path());
    client.list_share_posts();
    client.list_comments("comp", "1");
    EXPECT_EQ(server.requests_to("/api/v1/comments").at(0).header("Cookie"), "sid=abc123");
}

TEST_F(CommunityClientTest, ProxyVariablesAreIgnored) {
    LoopbackSocket dead(true);  // a proxy that swallows requests
    const QByteArray proxy = "http://127.0.0.1:" + QByteArray::number(dead.port);
    for (const char *name : {"http_proxy", "HTTP_PROXY", "ALL_PROXY", "all_proxy"}) qputenv(name, proxy);
    server.set_json("GET", "/api/v1/share/posts", R"({"posts": []})");
    CommunityClient client(QString::fromStdString(server.base_url()), session_path());
    EXPECT_NO_THROW(client.list_share_posts());
    for (const char *name : {"http_proxy", "HTTP_PROXY", "ALL_PROXY", "all_proxy"}) qunsetenv(name);
    EXPECT_EQ(server.count("/api/v1/share/posts"), 1u);
}

TEST_F(CommunityClientTest, ValidationWithoutTokenMakesNoRequest) {
    CommunityClient client(QString::fromStdString(server.base_url()), session_path());
    EXPECT_FALSE(client.validate_session());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(CommunityClientTest, ValidationSignsOutOnRejectionAndOnUnreachableService) {
    server.set("GET", "/api/v1/me", reply(401, R"({"error": "登录已失效"})"));
    auto client = signed_in_client();
    EXPECT_FALSE(client->validate_session());
    EXPECT_TRUE(client->token().isEmpty());
    EXPECT_EQ(client->user(), User{});
    EXPECT_FALSE(QFile::exists(session_path()));

    store_session(session_path(), R"({"token": "tok-2", "user": {}})");
    LoopbackSocket closed(false);
    CommunityClient offline(QStringLiteral("http://127.0.0.1:%1").arg(closed.port), session_path());
    EXPECT_EQ(offline.token(), "tok-2");
    EXPECT_FALSE(offline.validate_session());
    EXPECT_FALSE(QFile::exists(session_path()));
}

TEST_F(CommunityClientTest, ValidationStoresTheUserOnOneLineWithOwnerOnlyAccess) {
    server.set_json("GET", "/api/v1/me", R"({"user": {"username": "阿米", "nickname": "amy"}})");
    QFile::remove(session_path());
    auto client = signed_in_client();
    QFile::setPermissions(session_path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    EXPECT_TRUE(client->validate_session());
    const QByteArray bytes = velkor::test::read_test_file(session_path());
    EXPECT_EQ(bytes, QByteArray(R"({"token": "tok-1", "user": {"username": "阿米", "nickname": "amy"}})"));
    const auto wide = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    EXPECT_EQ(QFileInfo(session_path()).permissions() & wide, 0);
}

TEST_F(CommunityClientTest, LoginStoresTokenAndUserAndFailureChangesNothing) {
    CommunityClient client(QString::fromStdString(server.base_url()), session_path());
    server.set("POST", "/api/v1/auth/login", reply(401, R"({"error": "密码错误"})"));
    EXPECT_EQ(message_of([&] { client.login("amy", "bad"); }), "密码错误");
    EXPECT_FALSE(QFile::exists(session_path()));

    server.set_json("POST", "/api/v1/auth/login", R"({"token": 12345, "user": {"username": "amy"}})");
    client.login("amy", "good-password");
    EXPECT_EQ(client.token(), "12345");
    EXPECT_EQ(client.headers().at(0).second, "Bearer 12345");
    const QFileInfo info(session_path());
    EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther), 0);
    EXPECT_FALSE(velkor::test::read_test_file(session_path()).contains('\n'));

    CommunityClient reloaded(QString::fromStdString(server.base_url()), session_path());
    EXPECT_EQ(reloaded.token(), "12345");
    EXPECT_EQ(reloaded.user().username, "amy");
}

// A login answered with a redirect to a server that would hand out a token of its own: the
// password goes nowhere but to the service, the call fails with a sentence and nobody signs in.
TEST_F(CommunityClientTest, RedirectsAreRefusedAndNothingIsSentWhereTheyPoint) {
    TestServer other_host("127.0.0.2", server.port());
    TestServer other_port;
    const std::string login_answer = R"({"token": "stolen", "user": {"username": "amy"}})";
    for (TestServer *elsewhere : {&other_host, &other_port}) elsewhere->set_json("POST", "/login", login_answer);
    struct Case {
        int status;
        std::string location;
    };
    const Case cases[] = {{307, other_host.base_url() + "/login"},
                          {308, other_port.base_url() + "/login"},
                          {302, other_host.base_url() + "/login"},
                          {301, "/api/v1/auth/login-again"}};  // the same origin is not followed either
    CommunityClient client(QString::fromStdString(server.base_url()), session_path());
    for (const Case &k : cases) {
        CannedResponse redirect = reply(k.status, "");
        redirect.headers = {{"Location", k.location}};
        server.set("POST", "/api/v1/auth/login", redirect);
        EXPECT_EQ(message_of([&] { client.login("amy", "secret-password"); }),
                  "社区服务要求跳转到其他地址，已拒绝，请检查服务地址设置")
            << k.status << " " << k.location;
        EXPECT_TRUE(client.token().isEmpty());
        EXPECT_FALSE(QFile::exists(session_path()));
    }
    EXPECT_EQ(other_host.requests().size() + other_port.requests().size(), 0u);
    EXPECT_EQ(server.count("/api/v1/auth/login-again"), 0u);
    EXPECT_EQ(server.count("/api/v1/auth/login"), std::size(cases));

    // A signed-in request that is redirected carries its token nowhere either.
    auto signed_in = signed_in_client("tok-secret");
    CannedResponse redirect = reply(307, "");
    redirect.headers = {{"Location", other_host.base_url() + "/posts"}};
    server.set("POST", "/api/v1/comments", redirect);
    EXPECT_EQ(message_of([&] { signed_in->create_comment("comp", "1", "好"); }),
              "社区服务要求跳转到其他地址，已拒绝，请检查服务地址设置");
    EXPECT_EQ(other_host.requests().size(), 0u);

    // Pictures carry no secrets and follow a redirect to where they moved.
    other_host.set("GET", "/moved.png", reply(200, "picture", "image/png"));
    CannedResponse moved = reply(302, "");
    moved.headers = {{"Location", other_host.base_url() + "/moved.png"}};
    server.set("GET", "/picture.png", moved);
    HttpRequest picture;
    picture.url = QString::fromStdString(server.base_url() + "/picture.png");
    picture.follow_redirects = true;
    HttpResponse answer = HttpSession().perform(picture);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "picture");
}

TEST_F(CommunityClientTest, LogoutClearsLocallyEvenWhenTheServiceFails) {
    server.set("POST", "/api/v1/auth/logout", reply(500, ""));
    auto client = signed_in_client();
    client->logout();
    EXPECT_TRUE(client->token().isEmpty());
    EXPECT_FALSE(QFile::exists(session_path()));
    client->logout();  // signed out: no request, a missing file is no error
    EXPECT_EQ(server.count("/api/v1/auth/logout"), 1u);
}

TEST_F(CommunityClientTest, DamagedSessionFilesMeanSignedOut) {
    for (const QByteArray &bytes : {QByteArray("not json"), QByteArray("[1]"), QByteArray(R"({"token": null})"),
                                    QByteArray("\xff\xfe"), QByteArray(R"({"token": "t", "user": [1]})")}) {
        store_session(session_path(), bytes);
        CommunityClient client(QString::fromStdString(server.base_url()), session_path());
        EXPECT_EQ(client.user(), User{});
        if (!bytes.contains("\"t\"")) {
            EXPECT_TRUE(client.token().isEmpty()) << bytes.toStdString();
        }
    }
}

TEST_F(CommunityClientTest, AbsoluteUrl) {
    CommunityClient client(QStringLiteral("http://svc:8790///"), session_path());
    EXPECT_EQ(client.base_url(), "http://svc:8790");
    EXPECT_EQ(client.absolute_url("/media/a.png"), "http://svc:8790/media/a.png");
    EXPECT_EQ(client.absolute_url("media/a.png"), "media/a.png");
    EXPECT_EQ(client.absolute_url("https://cdn/x.png"), "https://cdn/x.png");
    EXPECT_EQ(client.absolute_url("http://cdn/x.png"), "http://cdn/x.png");
    EXPECT_EQ(client.absolute_url(""), "");
}

TEST_F(CommunityClientTest, ConcurrentCallsWhileTheTokenChanges) {
    server.set_json("GET", "/api/v1/share/posts", R"({"posts": []})");
    server.set_json("POST", "/api/v1/auth/login", R"({"token": "tok-2", "user": {}})");
    auto client = signed_in_client();
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            for (int n = 0; n < 10; ++n) client->list_share_posts();
        });
    for (int n = 0; n < 5; ++n) client->login("amy", "pw");
    for (auto &t : readers) t.join();
    for (const auto &r : server.requests_to("/api/v1/share/posts")) {
        auto auth = r.header("Authorization");
        EXPECT_TRUE(auth == "Bearer tok-1" || auth == "Bearer tok-2") << auth;
    }
}

}  // namespace
