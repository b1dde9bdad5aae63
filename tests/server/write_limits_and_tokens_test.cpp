// Hourly budgets of posts, comments, likes and reports; the lifetimes and the cap of sign-in
// tokens; attempt windows across a clock step; unliking a comment among several likers.
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <tuple>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "running_server.h"
#include "server/attempt_limits.h"
#include "server/server_settings.h"

namespace velkor::test {
namespace {

struct Answer {
    int status = 0;
    Json body;
    long long retry_after = 0;
    std::string error() const { return body.is_object() ? body.value("error", "") : ""; }
};

Answer call(const std::string &url, const std::string &method, const std::string &path, const Json &body = nullptr,
            const std::string &token = {}, const std::string &from = "127.0.0.1") {
    httplib::Client client(url);
    client.set_interface(from);
    client.set_read_timeout(10, 0);
    httplib::Headers headers;
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    auto result = method == "GET" ? client.Get(path, headers)
                                  : client.Post(path, headers, body.is_null() ? "" : body.dump(), "application/json");
    Answer answer;
    if (!result) return answer;
    answer.status = result->status;
    answer.body = Json::parse(result->body, nullptr, false);
    answer.retry_after = std::atoll(result->get_header_value("Retry-After").c_str());
    return answer;
}

std::string sign_up(const std::string &url, const std::string &name) {
    Answer made = call(url, "POST", "/api/v1/auth/register", {{"username", name}, {"password", "password-1"}});
    EXPECT_EQ(made.status, 200) << made.body.dump();
    return made.body.is_object() ? made.body.value("token", "") : "";
}

Answer log_in(const std::string &url, const std::string &name, const std::string &password = "password-1") {
    return call(url, "POST", "/api/v1/auth/login", {{"username", name}, {"password", password}});
}

long long now() { return static_cast<long long>(std::time(nullptr)); }

// Every write budget at `per_account` and `per_address`.
void with_write_budgets(server::ServerSettings &s, int per_account, int per_address) {
    for (auto *b : {&s.limits.posts_per_account, &s.limits.comments_per_account, &s.limits.likes_per_account,
                    &s.limits.reports_per_account})
        *b = {per_account, 3600};
    for (auto *b : {&s.limits.posts_per_address, &s.limits.comments_per_address, &s.limits.likes_per_address,
                    &s.limits.reports_per_address})
        *b = {per_address, 3600};
}

struct WriteKind {
    const char *name;
    const char *refusal;
    // One write by `token` from `from`; `n` makes each call differ where the target must.
    std::function<Answer(const std::string &url, const std::string &token, const std::string &from, int n)> write;
};

const std::vector<WriteKind> &write_kinds() {
    static const std::vector<WriteKind> kinds = {
        {"post", "发帖太频繁，请 60 分钟后再试",
         [](auto &url, auto &token, auto &from, int n) {
             return call(url, "POST", "/api/v1/share/posts", {{"body", "帖子 " + std::to_string(n)}}, token, from);
         }},
        {"comment", "评论太频繁，请 60 分钟后再试",
         [](auto &url, auto &token, auto &from, int n) {
             return call(url, "POST", "/api/v1/comments",
                         {{"target_type", "comp"}, {"target_id", "7"}, {"body", "评论 " + std::to_string(n)}}, token,
                         from);
         }},
        {"like", "点赞太频繁，请 60 分钟后再试",
         [](auto &url, auto &token, auto &from, int n) {
             return call(url, "POST", "/api/v1/content/like",
                         {{"target_type", "comp"}, {"target_id", std::to_string(1000 + n)}}, token, from);
         }},
        {"report", "举报太频繁，请 60 分钟后再试",
         [](auto &url, auto &token, auto &from, int) {
             return call(url, "POST", "/api/v1/share/posts/1/report", {{"reason", "广告"}}, token, from);
         }},
    };
    return kinds;
}

TEST(WriteBudgets, WritesPastTheAccountOrAddressBudgetAreRefused) {
    RunningServer service({}, 1024 * 1024, [](server::ServerSettings &s) { with_write_budgets(s, 3, 5); });
    const std::string url = service.base_url();
    const std::string amy = sign_up(url, "amy"), ben = sign_up(url, "ben"), cat = sign_up(url, "cat");
    // The post that the reports name, from an address the budgets below do not count.
    ASSERT_EQ(call(url, "POST", "/api/v1/share/posts", {{"body", "举报的目标"}}, cat, "127.0.0.9").status, 200);
    for (const WriteKind &kind : write_kinds()) {
        SCOPED_TRACE(kind.name);
        const std::string from = std::string("127.0.1.") + std::to_string(&kind - write_kinds().data() + 1);
        for (int n = 0; n < 3; ++n) EXPECT_EQ(kind.write(url, amy, from, n).status, 200) << n;
        Answer refused = kind.write(url, amy, from, 3);
        EXPECT_EQ(refused.status, 429);
        EXPECT_EQ(refused.error(), kind.refusal);
        EXPECT_GT(refused.retry_after, 3500);
        EXPECT_LE(refused.retry_after, 3600);
        // The account is refused from any address; another account from the same address has
        // what is left of the address's five.
        EXPECT_EQ(kind.write(url, amy, "127.0.2.1", 4).status, 429);
        EXPECT_EQ(kind.write(url, ben, from, 5).status, 200);
        EXPECT_EQ(kind.write(url, ben, from, 6).status, 200);
        EXPECT_EQ(kind.write(url, ben, from, 7).status, 429);
        EXPECT_EQ(kind.write(url, ben, "127.0.2.2", 8).status, 200);
    }
    // Refused writes left nothing behind: three comments of amy's and three of ben's.
    Answer summary = call(url, "GET", "/api/v1/content/summary?target_type=comp&target_id=7");
    EXPECT_EQ(summary.body.value("comment_count", -1), 6);
}

TEST(WriteBudgets, InstancesOnOneDatabaseShareThem) {
    QTemporaryDir dir;
    const std::string database = test_postgres_uri().empty()
                                     ? "sqlite:" + dir.filePath(QStringLiteral("shared.db")).toStdString()
                                     : fresh_test_database();
    auto shared = [&](server::ServerSettings &s) {
        with_write_budgets(s, 2, 0);
        s.database = database;
    };
    RunningServer a({}, 1024 * 1024, shared);
    RunningServer b({}, 1024 * 1024, shared);
    const std::string token = sign_up(a.base_url(), "dora");
    const WriteKind &comment = write_kinds()[1];
    EXPECT_EQ(comment.write(a.base_url(), token, "127.0.0.1", 0).status, 200);
    EXPECT_EQ(comment.write(b.base_url(), token, "127.0.0.1", 1).status, 200);
    EXPECT_EQ(comment.write(a.base_url(), token, "127.0.0.1", 2).status, 429);
    EXPECT_EQ(comment.write(b.base_url(), token, "127.0.0.1", 3).status, 429);
}

// Ten wrong passwords while the clock was a day ahead: once it is right again the name is locked
// for the login window at most, not for the window plus the day.
TEST(AttemptBudgets, AWindowThatStartsInTheFutureLastsOneWindowFromNow) {
    RunningServer service({}, 1024 * 1024, [](server::ServerSettings &s) { s.limits.login_per_account = {10, 900}; });
    const std::string url = service.base_url();
    sign_up(url, "eve");
    for (int i = 0; i < 10; ++i) EXPECT_EQ(log_in(url, "eve", "wrong-one").status, 401);
    service.server().database().write([](server::Connection &c) {
        c.prepare("UPDATE attempt_counts SET window_start = window_start + 86400").run();
    });
    Answer locked = log_in(url, "eve");
    EXPECT_EQ(locked.status, 429);
    EXPECT_GT(locked.retry_after, 0);
    EXPECT_LE(locked.retry_after, 900);

    // The same through the counters alone, on their own clock.
    QTemporaryDir dir;
    server::Database db(dir.filePath(QStringLiteral("limits.db")).toStdString());
    server::AttemptLimits limits(db);
    const server::AttemptSubject subject{"test", "x", {3, 900}};
    const long long t = limits.now();
    EXPECT_LE(std::llabs(t - now()), 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(limits.take({subject}, t + 86400), 0);
    EXPECT_EQ(limits.take({subject}, t), 900);
    EXPECT_EQ(limits.take({subject}, t + 900), 0);  // the window, moved to now, has ended
}

// Ages every token of the service by `seconds`, as if it had been made and last used that long ago.
void age_tokens(RunningServer &service, long long seconds) {
    service.server().database().write([&](server::Connection &c) {
        c.prepare("UPDATE tokens SET created_at = created_at - ?1, last_used_at = last_used_at - ?1")
            .bind(1, seconds)
            .run();
    });
}

long long token_rows(RunningServer &service) {
    return service.server().database().read([](server::Connection &c) {
        auto rows = c.prepare("SELECT COUNT(*) FROM tokens");
        return rows.step() ? rows.int_at(0) : -1;
    });
}

TEST(Tokens, ExpireWhenIdleOrOldAndAreSwept) {
    QTemporaryDir dir;
    const std::string database = test_postgres_uri().empty()
                                     ? "sqlite:" + dir.filePath(QStringLiteral("tokens.db")).toStdString()
                                     : fresh_test_database();
    auto on_shared = [&](server::ServerSettings &s) { s.database = database; };
    auto service = std::make_unique<RunningServer>(server::DataDocuments{}, 1024 * 1024, on_shared);
    std::string url = service->base_url();
    const std::string kept = sign_up(url, "fay");
    EXPECT_EQ(call(url, "GET", "/api/v1/me", nullptr, kept).status, 200);

    // 29 days unused: still signed in, and the use counts again from now.
    age_tokens(*service, 29 * 86400LL);
    EXPECT_EQ(call(url, "GET", "/api/v1/me", nullptr, kept).status, 200);
    // 31 days unused: refused, and the row is gone.
    age_tokens(*service, 31 * 86400LL);
    Answer idle = call(url, "GET", "/api/v1/me", nullptr, kept);
    EXPECT_EQ(idle.status, 401);
    EXPECT_EQ(idle.error(), "登录已失效，请重新登录");
    EXPECT_EQ(token_rows(*service), 0);

    // Used every day, a token still ends 180 days after its login.
    const std::string daily = log_in(url, "fay").body.value("token", "");
    service->server().database().write(
        [](server::Connection &c) { c.prepare("UPDATE tokens SET created_at = created_at - 181 * 86400").run(); });
    Answer old =
        call(url, "POST", "/api/v1/comments", {{"target_type", "comp"}, {"target_id", "1"}, {"body", "x"}}, daily);
    EXPECT_EQ(old.status, 401);

    // Tokens nobody presents again are swept: an instance starting on the database deletes them.
    log_in(url, "fay");
    log_in(url, "fay");
    age_tokens(*service, 400 * 86400LL);
    service.reset();
    RunningServer fresh({}, 1024 * 1024, on_shared);
    EXPECT_EQ(log_in(fresh.base_url(), "fay").status, 200);
    EXPECT_EQ(token_rows(fresh), 1);
}

TEST(Tokens, AnAccountKeepsItsNewestTwenty) {
    RunningServer service;
    const std::string url = service.base_url();
    std::vector<std::string> tokens{sign_up(url, "gus")};
    for (int i = 0; i < 30; ++i) tokens.push_back(log_in(url, "gus").body.value("token", ""));
    sign_up(url, "hal");  // another account's token is not counted against gus
    EXPECT_EQ(token_rows(service), 21);
    for (size_t i = 0; i < tokens.size(); ++i)
        EXPECT_EQ(call(url, "GET", "/api/v1/me", nullptr, tokens[i]).status, i < 11 ? 401 : 200) << i;
}

TEST(Tokens, LimitsAndLifetimesAreSettings) {
    auto d = server::parse_server_settings({});
    EXPECT_EQ(d.tokens.idle_seconds, 30 * 86400LL);
    EXPECT_EQ(d.tokens.lifetime_seconds, 180 * 86400LL);
    EXPECT_EQ(d.tokens.max_per_account, 20);
    EXPECT_EQ(d.limits.posts_per_account.limit, 30);
    EXPECT_EQ(d.limits.comments_per_account.limit, 200);
    EXPECT_EQ(d.limits.likes_per_address.limit, 3000);
    EXPECT_EQ(d.limits.reports_per_account.window_seconds, 3600);
    setenv("VELKOR_SERVER_LIKES_PER_HOUR", "7", 1);
    auto s = server::parse_server_settings({"--token-idle-days", "0", "--token-lifetime-days", "90",
                                            "--tokens-per-account", "5", "--comments-per-hour-per-address", "0",
                                            "--posts-per-hour", "3", "--reports-per-hour", "2"});
    unsetenv("VELKOR_SERVER_LIKES_PER_HOUR");
    EXPECT_EQ(s.tokens.idle_seconds, 0);
    EXPECT_EQ(s.tokens.lifetime_seconds, 90 * 86400LL);
    EXPECT_EQ(s.tokens.max_per_account, 5);
    EXPECT_EQ(s.limits.comments_per_address.limit, 0);
    EXPECT_EQ(s.limits.posts_per_account.limit, 3);
    EXPECT_EQ(s.limits.reports_per_account.limit, 2);
    EXPECT_EQ(s.limits.likes_per_account.limit, 7);
    EXPECT_THROW(server::parse_server_settings({"--likes-per-hour", "-1"}), std::invalid_argument);
    EXPECT_THROW(server::parse_server_settings({"--token-idle-days", "x"}), std::invalid_argument);
}

// Users 1 and 2 and comments 1 and 2, so that a statement that mixed up a user id and a comment
// id, or dropped the liker from its condition, would touch the other user's likes.
TEST(CommentLikes, UnlikingRemovesOnlyTheLikersOwnLike) {
    RunningServer service;
    const std::string url = service.base_url();
    const std::string ida = sign_up(url, "ida"), jon = sign_up(url, "jon");
    ASSERT_EQ(call(url, "GET", "/api/v1/me", nullptr, ida).body["user"].value("id", 0), 1);
    ASSERT_EQ(call(url, "GET", "/api/v1/me", nullptr, jon).body["user"].value("id", 0), 2);
    for (const char *text : {"一", "二"}) {
        Answer made =
            call(url, "POST", "/api/v1/comments", {{"target_type", "comp"}, {"target_id", "3"}, {"body", text}}, ida);
        ASSERT_EQ(made.status, 200);
    }
    auto like = [&](const std::string &token, int comment) {
        return call(url, "POST", "/api/v1/comments/" + std::to_string(comment) + "/like", nullptr, token).body;
    };
    like(ida, 2);
    like(jon, 1);
    like(jon, 2);
    Json undone = like(ida, 2);
    EXPECT_EQ(undone.value("liked", true), false);
    EXPECT_EQ(undone.value("like_count", -1), 1);

    // Comment id -> (like count, liked by ida, liked by jon) as each of them lists the comments.
    std::map<int, std::tuple<int, bool, bool>> seen;
    for (const std::string *viewer : {&ida, &jon}) {
        Json list = call(url, "GET", "/api/v1/comments?target_type=comp&target_id=3", nullptr, *viewer).body;
        for (const Json &c : list["comments"]) {
            auto &[count, by_ida, by_jon] = seen[c.value("id", 0)];
            count = c.value("like_count", -1);
            (viewer == &ida ? by_ida : by_jon) = c.value("liked", false);
        }
    }
    EXPECT_EQ(seen[1], std::make_tuple(1, false, true));
    EXPECT_EQ(seen[2], std::make_tuple(1, false, true));
}

}  // namespace
}  // namespace velkor::test
