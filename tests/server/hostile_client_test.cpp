// Peers that try to exhaust or fool the service: bodies it cannot bound, multi-range requests,
// oversized or endless request heads, clients that trickle, look-alike user names and numbers
// past a field's range. Each one is a raw TCP client on 127.0.0.1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "raw_connection.h"
#include "running_server.h"
#include "server/database.h"

namespace velkor::test {
namespace {

std::string error_in(const std::string &answer) {
    Json body = Json::parse(answer.substr(answer.find("\r\n\r\n") + 4), nullptr, false);
    return body.is_object() ? body.value("error", "") : "";
}

std::string many_headers(int count, size_t value_size = 8) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += "X-Filler-" + std::to_string(i) + ": " + std::string(value_size, 'v') + "\r\n";
    return out;
}

// A GET whose head, through its blank line, is exactly `size` bytes: the Host line and 40 filler
// lines of equal length (the last takes the remainder).
std::string head_of_size(std::size_t size) {
    std::string head = "GET /data/meta.json HTTP/1.1\r\nHost: x\r\n";
    const int lines = 40;
    for (int i = 0; i < lines; ++i) {
        const std::string name = "X-Filler-" + std::to_string(10 + i) + ": ";
        const std::size_t left = size - 2 - head.size();
        const std::size_t line = i + 1 == lines ? left : left / std::size_t(lines - i);
        head += name + std::string(line - name.size() - 2, 'v') + "\r\n";
    }
    return head + "\r\n";
}

class HostileClientTest : public ::testing::Test {
protected:
    server::DataDocuments documents() {
        return server::DataDocuments::from_json(Json{{"patch", "17.2"}, {"season", "17"}}, Json::object(),
                                                Json{{"comps", Json::array()}});
    }
    RunningServer service{documents()};
    int port = port_of(service.base_url());

    std::string exchange(const std::string &request) {
        RawConnection connection(port);
        EXPECT_TRUE(connection.connected());
        connection.send(request);
        return connection.answer();
    }
    RawAnswer post(const std::string &path, const Json &body, const std::string &token = {}) {
        return raw_request(service.base_url(), "POST", path, body.dump(), token);
    }
};

}  // namespace

TEST_F(HostileClientTest, UnboundedBodiesMultiRangesAndOversizedHeadsAreRefused) {
    const std::string login = "POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n";
    struct Case {
        const char *what;
        std::string request;
        int status;
        const char *message;
    };
    const Case cases[] = {
        {"chunked body", login + "Transfer-Encoding: chunked\r\n\r\n400\r\n" + std::string(1024, ' '), 411,
         "请求内容必须声明长度"},
        {"body without a length", login + "\r\n{\"username\":", 411, "请求内容必须声明长度"},
        {"compressed body",
         "POST /api/v1/auth/register HTTP/1.1\r\nHost: x\r\nContent-Encoding: gzip\r\n"
         "Content-Length: 4\r\n\r\n" +
             std::string("\x1f\x8b\x08\x00", 4),
         415, "不接受压缩的请求内容"},
        {"100 headers with Host", "GET /data/meta.json HTTP/1.1\r\nHost: x\r\n" + many_headers(99) + "\r\n", 200, ""},
        {"101 headers with Host", "GET /data/meta.json HTTP/1.1\r\nHost: x\r\n" + many_headers(100) + "\r\n", 431,
         "请求头太大"},
        {"200 headers", "GET /data/meta.json HTTP/1.1\r\nHost: x\r\n" + many_headers(200) + "\r\n", 431, "请求头太大"},
        {"a head of exactly 64 KB", head_of_size(64 * 1024), 200, ""},
        {"a head one byte past 64 KB", head_of_size(64 * 1024 + 1), 431, "请求头太大"},
        {"a 100 KB head", "GET /data/meta.json HTTP/1.1\r\nHost: x\r\n" + many_headers(50, 2000) + "\r\n", 431,
         "请求头太大"},
        {"an endless head", "GET /data/meta.json HTTP/1.1\r\n" + many_headers(40000), 431, "请求头太大"},
    };
    for (const Case &c : cases) {
        const std::string answer = exchange(c.request);
        EXPECT_EQ(status_of(answer), c.status) << c.what << ": " << answer.substr(0, 200);
        EXPECT_EQ(error_in(answer), c.message) << c.what;
    }
    // Several ranges get the whole answer once; one range is still served as one part.
    const std::string whole =
        exchange("GET /data/meta.json HTTP/1.1\r\nHost: x\r\nRange: bytes=0-20,1-20,2-20\r\n\r\n");
    EXPECT_EQ(status_of(whole), 200);
    EXPECT_EQ(whole.find("multipart"), std::string::npos);
    EXPECT_NE(whole.find("\r\n\r\n{\"patch\":\"17.2\""), std::string::npos) << whole;
    const std::string part = exchange("GET /data/meta.json HTTP/1.1\r\nHost: x\r\nRange: bytes=0-4\r\n\r\n");
    EXPECT_EQ(status_of(part), 206);
    EXPECT_NE(part.find("\r\n\r\n{\"pat"), std::string::npos);

    // The heads of later requests on a kept-alive connection are bounded too.
    RawConnection kept(port);
    kept.send("GET /data/meta.json HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(status_of(kept.answer()), 200);
    kept.send("GET /data/meta.json HTTP/1.1\r\nHost: x\r\n" + many_headers(200) + "\r\n");
    EXPECT_EQ(status_of(kept.answer()), 431);
}

TEST_F(HostileClientTest, ClientsThatTrickleOrSendNoLengthDoNotHoldTheService) {
    // More connections than the service has request threads (16 here): half send a POST without
    // a length, half start a head and stop.
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 40; ++i) {
        auto c = std::make_unique<RawConnection>(port);
        c->send(i % 2 ? "POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\n\r\n{" : "GET /data/meta.json HTTP/1.1\r\nHo");
        idle.push_back(std::move(c));
    }
    for (int i = 1; i < 40; i += 2) EXPECT_EQ(status_of(idle[size_t(i)]->answer()), 411);
    // Others are served meanwhile; the answer arrives well before any trickler is timed out.
    EXPECT_EQ(status_of(exchange("GET /data/meta.json HTTP/1.1\r\nHost: x\r\n\r\n")), 200);
    // A head that does not complete in time is answered 408.
    EXPECT_EQ(status_of(idle[0]->answer(8000)), 408);
}

TEST_F(HostileClientTest, LookAlikeUserNamesAreOneNameOrRefused) {
    const Json password = "password-1";
    ASSERT_EQ(post("/api/v1/auth/register", {{"username", "alice"}, {"password", password}}).status, 200);
    struct Case {
        std::string name;
        int status;
        const char *message;
    };
    const Case cases[] = {
        {"Alice", 409, "用户名已被注册"},
        {"\xEF\xBD\x81lice", 409, "用户名已被注册"},                               // full-width a
        {"alice\xE2\x80\x8B", 400, "用户名不能包含不可见字符或文字方向控制字符"},  // U+200B
        {"al\xE2\x80\xAE"
         "ice",
         400, "用户名不能包含不可见字符或文字方向控制字符"},                  // U+202E
        {"\xE3\x85\xA4", 400, "用户名不能包含不可见字符或文字方向控制字符"},  // U+3164 Hangul filler
        {"alice\xC2\xA0", 409, "用户名已被注册"},                             // no-break space, NFKC a space
        {"\xE3\x80\x80"
         "alice",
         409, "用户名已被注册"},                                                       // ideographic space
        {"alice\xEF\xB8\x8F", 400, "用户名不能包含不可见字符或文字方向控制字符"},      // U+FE0F
        {"alice\xF3\xA0\x84\x80", 400, "用户名不能包含不可见字符或文字方向控制字符"},  // U+E0100
        {"al\xE1\x9E\xB4"
         "ice",
         400, "用户名不能包含不可见字符或文字方向控制字符"},                       // U+17B4
        {"alice\xE1\xA0\x8B", 400, "用户名不能包含不可见字符或文字方向控制字符"},  // U+180B
        {"al\xE2\x80\xA8"
         "ice",
         400, "用户名不能包含不可见字符或文字方向控制字符"},                           // U+2028
        {"alice\xF3\xA0\x80\xA1", 400, "用户名不能包含不可见字符或文字方向控制字符"},  // tag U+E0021
    };
    for (const Case &c : cases) {
        RawAnswer answer = post("/api/v1/auth/register", {{"username", c.name}, {"password", password}});
        EXPECT_EQ(answer.status, c.status) << c.name;
        EXPECT_EQ(error_of(answer), c.message) << c.name;
    }
    // The name signs in whatever its case.
    RawAnswer upper = post("/api/v1/auth/login", {{"username", "ALICE"}, {"password", password}});
    EXPECT_EQ(upper.status, 200);
    EXPECT_EQ(upper.body["user"]["username"], "alice");

    // Accounts from before, whose names differ only in case, keep signing in by their own names.
    service.server().database().write([](server::Connection &c) {
        c.exec(
            "INSERT INTO users (username, nickname, password_hash, created_at) "
            "SELECT 'Bob', 'Bob', password_hash, 0 FROM users WHERE username = 'alice'");
        c.exec(
            "INSERT INTO users (username, nickname, password_hash, created_at) "
            "SELECT 'bob', 'bob', password_hash, 0 FROM users WHERE username = 'alice'");
    });
    EXPECT_EQ(post("/api/v1/auth/login", {{"username", "Bob"}, {"password", password}}).body["user"]["username"],
              "Bob");
    EXPECT_EQ(post("/api/v1/auth/login", {{"username", "bob"}, {"password", password}}).body["user"]["username"],
              "bob");
    EXPECT_EQ(post("/api/v1/auth/login", {{"username", "BOB"}, {"password", password}}).status, 401);
}

TEST_F(HostileClientTest, NumbersPastAFieldsRangeAreRefused) {
    const std::string token =
        post("/api/v1/auth/register", {{"username", "carol"}, {"password", "password-1"}}).body.value("token", "");
    struct Case {
        const char *body;
        const char *message;
    };
    const Case cases[] = {
        {R"({"target_type":"comp","target_id":18446744073709551615,"body":"x"})", "字段 target_id 超出范围"},
        {R"({"target_type":"comp","target_id":9223372036854775808,"body":"x"})", "字段 target_id 超出范围"},
        {R"({"target_type":"comp","target_id":"1","body":"x","parent_id":18446744073709551615})",
         "字段 parent_id 超出范围"},
    };
    for (const Case &c : cases) {
        RawAnswer answer = raw_request(service.base_url(), "POST", "/api/v1/comments", c.body, token);
        EXPECT_EQ(answer.status, 400) << c.body;
        EXPECT_EQ(error_of(answer), c.message) << c.body;
    }
    EXPECT_EQ(raw_request(service.base_url(), "POST", "/api/v1/comments",
                          R"({"target_type":"comp","target_id":9223372036854775807,"body":"x"})", token)
                  .status,
              200);
}

}  // namespace velkor::test
