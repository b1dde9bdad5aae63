// The storage engines: the database URL, schema versions and upgrades, and writes that meet each
// other. Runs on SQLite, and on PostgreSQL when tests/support/with-postgres started a cluster.
#include <filesystem>
#include <thread>
#include <vector>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "running_server.h"
#include "server/database.h"
#include "server/database_engines.h"
#include "server/security.h"
#include "server/server_settings.h"

namespace velkor::test {
namespace {

using server::Database;
using server::DatabaseLocation;
using server::Engine;

// An empty URL falls back to the default path passed as the second argument. A sqlite: URL has its
// prefix removed. PostgreSQL URLs in either scheme spelling are kept whole as the target.
TEST(DatabaseUrl, NamesTheEngine) {
    struct Case {
        const char *url;
        Engine engine;
        const char *target;
    } cases[] = {
        {"", Engine::sqlite, "/data/velkor.db"},
        {"sqlite:/srv/v.db", Engine::sqlite, "/srv/v.db"},
        {"postgresql://velkor@127.0.0.1:5432/velkor", Engine::postgresql, "postgresql://velkor@127.0.0.1:5432/velkor"},
        {"postgres://u@h/d", Engine::postgresql, "postgres://u@h/d"},
    };
    for (const Case &c : cases) {
        DatabaseLocation location = server::parse_database_url(c.url, "/data/velkor.db");
        EXPECT_EQ(location.engine, c.engine) << c.url;
        EXPECT_EQ(location.target, c.target) << c.url;
    }
    // Refused: a sqlite: URL with no path, an unknown scheme, a bare path with no scheme, and a
    // postgresql: URL with nothing after it.
    for (const char *bad : {"sqlite:", "mysql://x", "/plain/path.db", "postgresql:"})
        EXPECT_THROW(server::parse_database_url(bad, "/d"), std::invalid_argument) << bad;

    // The environment variable gives the database when no flag is passed. The next call, with the
    // variable still set, shows that --database takes precedence over it.
    setenv("VELKOR_SERVER_DATABASE", "sqlite:/from/env.db", 1);
    EXPECT_EQ(server::parse_server_settings({}).database, "sqlite:/from/env.db");
    EXPECT_EQ(server::parse_server_settings({"--database", "postgresql://a@b/c"}).database, "postgresql://a@b/c");
    // Unset again so that later settings parses in the same process do not pick it up.
    unsetenv("VELKOR_SERVER_DATABASE");
    EXPECT_THROW(server::parse_server_settings({"--database", "oracle://x"}), std::invalid_argument);
}

// The location the tests run on: a fresh PostgreSQL database, else a SQLite file in `dir`.
DatabaseLocation test_location(const QTemporaryDir &dir) {
    // An empty result means no PostgreSQL cluster is available, and a SQLite file in the temporary
    // directory is used instead.
    std::string uri = fresh_test_database();
    if (!uri.empty()) return {Engine::postgresql, uri};
    return {Engine::sqlite, dir.filePath(QStringLiteral("t.db")).toStdString()};
}

TEST(Schema, NewDatabaseRecordsItsVersionAndReopens) {
    QTemporaryDir dir;
    DatabaseLocation location = test_location(dir);
    {
        Database db(location);
        EXPECT_EQ(db.schema_version(), Database::SCHEMA_VERSION);
    }
    Database again(location);
    EXPECT_EQ(again.schema_version(), Database::SCHEMA_VERSION);
}

TEST(Schema, InstancesStartingTogetherUpgradeOnce) {
    QTemporaryDir dir;
    DatabaseLocation location = test_location(dir);
    std::vector<std::thread> starters;
    std::atomic<int> opened{0};
    // Four threads open the same location at once. An exception escaping a thread would call
    // std::terminate, so each must open cleanly and see the current version.
    for (int i = 0; i < 4; ++i)
        starters.emplace_back([&] {
            Database db(location);
            if (db.schema_version() == Database::SCHEMA_VERSION) ++opened;
        });
    for (auto &t : starters) t.join();
    EXPECT_EQ(opened, 4);
}

TEST(Schema, DatabaseOfANewerProgramIsRefused) {
    QTemporaryDir dir;
    DatabaseLocation location = test_location(dir);
    {
        Database db(location);
        db.write([&](server::Connection &c) {
            if (c.engine() == Engine::sqlite)
                c.exec("PRAGMA user_version = 99");
            else
                c.exec("UPDATE schema_version SET version = 99");
        });
    }
    // Opening must throw a DatabaseError whose message contains "newer". If it opens, FAIL. An
    // exception of any other type is not caught here and fails the test.
    try {
        Database newer(location);
        FAIL() << "opened a database of schema version 99";
    } catch (const server::DatabaseError &error) {
        EXPECT_NE(std::string(error.what()).find("newer"), std::string::npos) << error.what();
    }
}

TEST(Engine, ParametersBindAndQuotedTextStaysText) {
    QTemporaryDir dir;
    Database db(test_location(dir));
    db.read([](server::Connection &c) {
        // '?1 stays' is quoted text and must come back unchanged rather than be taken as a
        // parameter. ?1 is bound only inside the CAST, and the last column is 1 when ?3 is null.
        auto row = c.prepare("SELECT '?1 stays', CAST(?1 AS BIGINT), CAST(?2 AS TEXT), CAST(?3 AS TEXT) IS NULL");
        row.bind(1, 42).bind(2, "阿狸").bind_null(3);
        ASSERT_TRUE(row.step());
        EXPECT_EQ(row.text_at(0), "?1 stays");
        EXPECT_EQ(row.int_at(1), 42);
        EXPECT_EQ(row.text_at(2), "阿狸");
        EXPECT_EQ(row.int_at(3), 1);
        // The SELECT has no FROM, so exactly one row comes back and a second step returns false.
        EXPECT_FALSE(row.step());
    });
}

// Constructing the server must already fail with a DatabaseError that mentions connecting to
// PostgreSQL, rather than starting and failing on its first request.
TEST(Engine, UnreachablePostgresqlIsAClearStartFailure) {
    server::ServerSettings s;
    QTemporaryDir dir;
    s.data_dir = dir.path().toStdString();
    s.database = "postgresql://velkor@127.0.0.1:1/velkor";  // nothing listens on port 1
    try {
        server::VelkorServer service(s, {});
        FAIL() << "started without its database";
    } catch (const server::DatabaseError &error) {
        EXPECT_NE(std::string(error.what()).find("connecting to PostgreSQL"), std::string::npos) << error.what();
    }
}

// The tables as the first release made them, without a recorded version.
constexpr const char *FIRST_RELEASE_SCHEMA = R"sql(
CREATE TABLE users (id INTEGER PRIMARY KEY, username TEXT NOT NULL UNIQUE, nickname TEXT NOT NULL DEFAULT '',
    password_hash TEXT NOT NULL, created_at INTEGER NOT NULL);
CREATE TABLE tokens (token_hash BLOB PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES users(id),
    created_at INTEGER NOT NULL);
CREATE TABLE posts (id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES users(id), body TEXT NOT NULL,
    image_file TEXT NOT NULL DEFAULT '', created_at INTEGER NOT NULL);
CREATE TABLE post_reports (post_id INTEGER NOT NULL REFERENCES posts(id), user_id INTEGER NOT NULL REFERENCES users(id),
    reason TEXT NOT NULL, created_at INTEGER NOT NULL, PRIMARY KEY (post_id, user_id));
CREATE TABLE comments (id INTEGER PRIMARY KEY, target_type TEXT NOT NULL, target_id TEXT NOT NULL,
    parent_id INTEGER REFERENCES comments(id), user_id INTEGER NOT NULL REFERENCES users(id), body TEXT NOT NULL,
    created_at INTEGER NOT NULL);
CREATE INDEX comments_by_target ON comments (target_type, target_id, id);
CREATE TABLE comment_likes (comment_id INTEGER NOT NULL REFERENCES comments(id),
    user_id INTEGER NOT NULL REFERENCES users(id), PRIMARY KEY (comment_id, user_id));
CREATE TABLE comment_reports (comment_id INTEGER NOT NULL REFERENCES comments(id),
    user_id INTEGER NOT NULL REFERENCES users(id), reason TEXT NOT NULL, created_at INTEGER NOT NULL,
    PRIMARY KEY (comment_id, user_id));
CREATE TABLE content_likes (target_type TEXT NOT NULL, target_id TEXT NOT NULL,
    user_id INTEGER NOT NULL REFERENCES users(id), PRIMARY KEY (target_type, target_id, user_id));
CREATE INDEX users_by_name_key ON users (username_key(username));
)sql";

// SQLite only. The old file is made with open_sqlite at velkor.db inside the data directory, and
// the server later opens that file because its settings name no database.
TEST(Schema, FirstReleaseSqliteDatabaseOpensAndKeepsItsAccounts) {
    QTemporaryDir dir;
    const std::string data = dir.filePath(QStringLiteral("server")).toStdString();
    std::filesystem::create_directories(data);
    {
        auto old = server::open_sqlite(data + "/velkor.db");
        old->exec(FIRST_RELEASE_SCHEMA);
        // The minimum cost keeps hashing quick. The server is given the same cost, so the stored
        // hash must still verify.
        server::PasswordHasher hasher(server::PasswordCost::min);
        auto user = old->prepare(
            "INSERT INTO users (id, username, nickname, password_hash, created_at) "
            "VALUES (?1, ?2, ?2, ?3, 1700000000)");
        // ?2 is used twice, so the nickname is set equal to the username.
        user.bind(1, 1).bind(2, "Velkor").bind(3, hasher.hash("old-password")).run();
        old->exec(
            "INSERT INTO posts (id, user_id, body, created_at) VALUES (1, 1, '旧帖子', 1700000001);"
            "INSERT INTO comments (id, target_type, target_id, user_id, body, created_at) "
            "VALUES (1, 'share_post', '1', 1, '旧评论', 1700000002);");
        // user_version 0 confirms that the file records no version before the server upgrades it.
        auto version = old->prepare("PRAGMA user_version");
        ASSERT_TRUE(version.step());
        ASSERT_EQ(version.int_at(0), 0);
    }

    server::ServerSettings s;
    // Port 0 lets the system choose a free port, which base_url reports after bind.
    s.port = 0;
    s.data_dir = data;
    s.password_cost = server::PasswordCost::min;
    server::VelkorServer service(s, {});
    // The upgrade has already run in the constructor, before bind or listen.
    EXPECT_EQ(service.database().schema_version(), Database::SCHEMA_VERSION);
    service.bind();
    std::thread serving([&] { service.listen(); });
    while (!service.running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const std::string url = service.base_url();

    // The name is found through the stored key: other case and width, and taken for new accounts.
    auto login =
        raw_request(url, "POST", "/api/v1/auth/login", R"({"username":"ｖｅｌｋｏｒ","password":"old-password"})");
    EXPECT_EQ(login.status, 200) << login.text;
    EXPECT_EQ(login.body["user"]["username"], "Velkor");
    auto taken = raw_request(url, "POST", "/api/v1/auth/register", R"({"username":"VELKOR","password":"12345678"})");
    EXPECT_EQ(taken.status, 409) << taken.text;
    // Names stored before skeletons were kept gain theirs in the upgrade: a look-alike is refused.
    auto alike = raw_request(url, "POST", "/api/v1/auth/register", R"({"username":"VeIkor","password":"12345678"})");
    EXPECT_EQ(alike.status, 409) << alike.text;
    EXPECT_EQ(error_of(alike), "用户名和已有的用户名太像，请换一个");
    auto posts = raw_request(url, "GET", "/api/v1/share/posts");
    ASSERT_EQ(posts.body["posts"].size(), 1u) << posts.text;
    EXPECT_EQ(posts.body["posts"][0]["body"], "旧帖子");
    // A count of 1 shows that the old comment, stored with target_type share_post and target_id
    // '1', stays attached to the post.
    EXPECT_EQ(posts.body["posts"][0]["comment_count"], 1);
    // stop is called before join so that listen returns and the thread can finish.
    service.stop();
    serving.join();
}

// Many writers that meet on the same rows: each toggle and registration is applied exactly once.
TEST(Concurrency, MeetingWritesAreEachAppliedOnce) {
    RunningServer service;
    const std::string url = service.base_url();
    constexpr int USERS = 6, TOGGLES = 10;
    std::vector<std::string> tokens;
    // Registrations run one after another before the writers start, so tokens[i] belongs to writer
    // i.
    for (int i = 0; i < USERS; ++i) {
        auto reg = raw_request(url, "POST", "/api/v1/auth/register",
                               Json{{"username", "writer" + std::to_string(i)}, {"password", "12345678"}}.dump());
        ASSERT_EQ(reg.status, 200) << reg.text;
        tokens.push_back(reg.body["token"]);
    }
    std::atomic<int> failures{0}, registered{0}, refused{0};
    std::vector<std::thread> writers;
    for (int i = 0; i < USERS; ++i)
        writers.emplace_back([&, i] {
            // An odd number of toggles: every user ends liking the target.
            for (int n = 0; n < TOGGLES + 1; ++n) {
                auto like = raw_request(url, "POST", "/api/v1/content/like",
                                        R"({"target_type":"comp","target_id":"77"})", tokens[size_t(i)]);
                // Any non-200 answer counts as a failure, including one caused by writes meeting
                // on the same row.
                if (like.status != 200) ++failures;
            }
            // All six writers try to register "Same" at about the same time: exactly one may get
            // 200 and the other five must get 409.
            auto same =
                raw_request(url, "POST", "/api/v1/auth/register", R"({"username":"Same","password":"12345678"})");
            if (same.status == 200)
                ++registered;
            else if (same.status == 409)
                ++refused;
            else
                ++failures;
        });
    for (auto &t : writers) t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(registered, 1);
    EXPECT_EQ(refused, USERS - 1);
    auto summary = raw_request(url, "GET", "/api/v1/content/summary?target_type=comp&target_id=77");
    // Each user toggles 11 times, ending in a like, so the count is 6 only if every toggle was
    // applied exactly once.
    EXPECT_EQ(summary.body["like_count"], USERS) << summary.text;
}

}  // namespace
}  // namespace velkor::test
