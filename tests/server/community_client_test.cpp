// The program's own community client against the real service.
#include <atomic>
#include <thread>

#include <QByteArray>
#include <QFile>

#include <gtest/gtest.h>

#include "running_server.h"
#include "support/hostile_images.h"
#include "support/temp_dir.h"
#include "velkor/core/community/community_client.h"
#include "velkor/core/base/user_error.h"

namespace velkor::test {
namespace {

// A 1 x 1 PNG (the service stores only pictures that decode).
const QByteArray &png_bytes() {
    // Built once, on the first call, and shared by every test afterwards.
    static const QByteArray bytes = png_of(1, 1);
    return bytes;
}

// Each test gets a fresh data folder and a fresh server. Clients made with the same session file
// name share one stored login.
class CommunityClientTest : public ::testing::Test {
protected:
    TempDataDir data;
    RunningServer service;

    std::unique_ptr<CommunityClient> client(const QString &session = QStringLiteral("session.json")) {
        return std::make_unique<CommunityClient>(service.qbase_url(), data.file(session));
    }
    // register_account reports a refusal by throwing, so a failed registration ends the test at
    // this call.
    std::unique_ptr<CommunityClient> registered(const QString &name, const QString &session) {
        auto c = client(session);
        c->register_account(name, QStringLiteral("password-123"));
        return c;
    }
};

// Returns the text of a UserError. A call that does not throw returns "<no failure>", so a missing
// refusal shows as a text mismatch. Any other exception passes through.
QString message_of(const std::function<void()> &call) {
    try {
        call();
    } catch (const UserError &error) {
        return error.text();
    }
    return QStringLiteral("<no failure>");
}

TEST_F(CommunityClientTest, AccountLifecycle) {
    auto c = client();
    c->register_account(QStringLiteral("阿狸"), QStringLiteral("12345678"));
    EXPECT_EQ(c->user().username, QStringLiteral("阿狸"));
    // The token is expected to be 64 characters long.
    EXPECT_EQ(c->token().size(), 64);
    EXPECT_TRUE(QFile::exists(data.file(QStringLiteral("session.json"))));

    // A second client reads the stored login and validates it.
    auto again = client();
    // `again` was made with the same session.json, so it starts from the login that `c` stored
    // there.
    EXPECT_TRUE(again->validate_session());
    EXPECT_EQ(again->user().nickname, QStringLiteral("阿狸"));

    // Logout revokes the token on the service: the copy held by the other client is refused.
    QString token = c->token();
    c->logout();
    EXPECT_TRUE(c->token().isEmpty());
    // The token copied before logout is still sent, and the service must refuse it.
    auto stale = raw_request(service.base_url(), "GET", "/api/v1/me", {}, token.toStdString());
    EXPECT_EQ(stale.status, 401);
    EXPECT_EQ(error_of(stale), "登录已失效，请重新登录");

    auto fresh = client(QStringLiteral("other.json"));
    // The spaces around the name are dropped before matching, so this login succeeds.
    fresh->login(QStringLiteral("  阿狸 "), QStringLiteral("12345678"));
    EXPECT_NE(fresh->token(), token);
    EXPECT_TRUE(fresh->validate_session());
}

TEST_F(CommunityClientTest, AccountRefusalsCarryTheirSentences) {
    auto c = client();
    c->register_account(QStringLiteral("taken"), QStringLiteral("12345678"));
    struct Case {
        const char *what;
        std::function<void(CommunityClient &)> call;
        const char *message;
    };
    // A wrong password and an unknown name get the same sentence. 33 characters is one over the 32
    // allowed.
    const Case cases[] = {
        {"wrong password", [](auto &x) { x.login("taken", "87654321"); }, "用户名或密码错误"},
        {"unknown user", [](auto &x) { x.login("nobody", "12345678"); }, "用户名或密码错误"},
        {"short password", [](auto &x) { x.register_account("fresh", "1234567"); }, "密码至少需要 8 位"},
        {"empty name", [](auto &x) { x.register_account("", "12345678"); }, "用户名不能为空"},
        {"blank name", [](auto &x) { x.register_account("   ", "12345678"); }, "用户名不能为空"},
        {"long name", [](auto &x) { x.register_account(QString(33, QChar(u'名')), "12345678"); },
         "用户名最长 32 个字符"},
        {"control character", [](auto &x) { x.register_account("a\tb", "12345678"); }, "用户名不能包含控制字符"},
        {"name taken", [](auto &x) { x.register_account("taken", "12345678"); }, "用户名已被注册"},
    };
    for (const auto &k : cases) {
        // A new client per case, so no case inherits another's state.
        auto other = client(QStringLiteral("refused.json"));
        EXPECT_EQ(message_of([&] { k.call(*other); }), QString::fromUtf8(k.message)) << k.what;
        // A refusal leaves the client signed out.
        EXPECT_TRUE(other->token().isEmpty()) << k.what;
    }
    // Eight characters count as code points, not bytes.
    EXPECT_EQ(message_of([&] { client(QStringLiteral("x.json"))->register_account("cjk", "密码密码密码密"); }),
              QStringLiteral("密码至少需要 8 位"));
}

TEST_F(CommunityClientTest, PostsWithAndWithoutImage) {
    auto alice = registered("alice", "a.json");
    auto bob = registered("bob", "b.json");
    Post text_post = alice->create_share_post(QStringLiteral("先手九五，后期转九五重装"));
    EXPECT_EQ(text_post.image_url, QString());
    Post image_post =
        bob->create_share_post(QString(), QString::fromLatin1(png_bytes().toBase64()), QStringLiteral("截图.png"));
    QString url = image_post.image_url;
    ASSERT_TRUE(url.startsWith(QStringLiteral("/api/v1/share/images/"))) << url.toStdString();
    EXPECT_FALSE(url.contains(QStringLiteral("截图")));

    auto image = raw_request(service.base_url(), "GET", url.toStdString());
    EXPECT_EQ(image.status, 200);
    EXPECT_EQ(image.content_type, "image/png");
    EXPECT_EQ(image.text, png_bytes().toStdString());

    PostList posts = alice->list_share_posts();
    ASSERT_EQ(posts.size(), 2u);
    // The image post was made second and is listed first.
    EXPECT_EQ(posts[0].id, image_post.id);  // newest first
    EXPECT_EQ(posts[0].author.username, QStringLiteral("bob"));
    EXPECT_EQ(posts[1].body, QStringLiteral("先手九五，后期转九五重装"));
    EXPECT_FALSE(posts[1].created_at.isEmpty());
    // absolute_url prefixes the service's base URL to a relative one.
    EXPECT_EQ(alice->absolute_url(url), service.qbase_url() + url);
}

TEST_F(CommunityClientTest, CommentsRepliesAndCounts) {
    auto alice = registered("alice", "a.json");
    auto bob = registered("bob", "b.json");
    long long post = alice->create_share_post("post").id;
    QString target = QString::number(post);
    Comment top = bob->create_comment("share_post", target, QStringLiteral("好思路"));
    long long top_id = top.id;
    // A top-level comment has no parent id.
    EXPECT_FALSE(top.parent_id);
    Comment reply = alice->create_comment("share_post", target, QStringLiteral("谢谢"), top_id);
    EXPECT_EQ(reply.parent_id, top_id);
    // A comment on another target, to show that lists and counts stay separate per target.
    alice->create_comment("comp", "3", QStringLiteral("这套阵容好用"));

    CommentList comments = bob->list_comments("share_post", target);
    ASSERT_EQ(comments.size(), 2u);
    // Listed oldest first, so the top comment precedes the reply.
    EXPECT_EQ(comments[0].id, top_id);  // oldest first
    EXPECT_EQ(comments[1].author.username, QStringLiteral("alice"));
    EXPECT_EQ(comments[1].target_type, QStringLiteral("share_post"));
    EXPECT_EQ(comments[1].target_id, target);
    // The reply counts toward the post's comment count, giving 2.
    EXPECT_EQ(bob->list_share_posts()[0].comment_count, 2);
    EXPECT_EQ(bob->list_comments("comp", "3").size(), 1u);
    EXPECT_EQ(bob->content_summary("comp", "3").comment_count, 1);

    // A reply must name a comment of the same target.
    EXPECT_EQ(message_of([&] { alice->create_comment("comp", "3", "x", top_id); }), QStringLiteral("回复的评论不存在"));
    // Commenting on a share post that does not exist is refused with the not-found sentence.
    EXPECT_EQ(message_of([&] { alice->create_comment("share_post", "999", "x"); }), QStringLiteral("分享不存在"));
    EXPECT_EQ(message_of([&] { alice->create_comment("comp", "3", "   "); }), QStringLiteral("评论内容不能为空"));
}

TEST_F(CommunityClientTest, LikesToggleAndAreCountedPerUser) {
    auto alice = registered("alice", "a.json");
    auto bob = registered("bob", "b.json");
    long long post = alice->create_share_post("post").id;

    // The first call likes the post and the next call by the same user takes the like back.
    ContentSummary first = alice->like_share_post(post);
    EXPECT_TRUE(first.liked);
    EXPECT_EQ(first.like_count, 1);
    // Bob's like adds to Alice's: 1 + 1 = 2. Alice's second call at 641 takes hers back, leaving
    // 1.
    EXPECT_EQ(bob->like_share_post(post).like_count, 2);
    ContentSummary undone = alice->like_share_post(post);
    EXPECT_FALSE(undone.liked);
    EXPECT_EQ(undone.like_count, 1);
    // `liked` belongs to the viewer: Bob still likes the post and Alice no longer does.
    EXPECT_TRUE(bob->list_share_posts()[0].liked);
    EXPECT_FALSE(alice->list_share_posts()[0].liked);

    ContentSummary comp = alice->like_content("comp", "7");
    EXPECT_TRUE(comp.liked);
    EXPECT_EQ(bob->content_summary("comp", "7").like_count, 1);
    EXPECT_FALSE(bob->content_summary("comp", "7").liked);
    // A post's like is the same like as the share_post content's.
    EXPECT_EQ(alice->content_summary("share_post", QString::number(post)).like_count, 1);

    long long comment = bob->create_comment("comp", "7", "nice").id;
    // Alice likes (1), Bob likes (2), then Alice's second call takes hers back (1).
    EXPECT_EQ(alice->like_comment(comment).like_count, 1);
    EXPECT_EQ(bob->like_comment(comment).like_count, 2);
    EXPECT_EQ(alice->like_comment(comment).like_count, 1);
    EXPECT_EQ(bob->list_comments("comp", "7")[0].like_count, 1);
}

TEST_F(CommunityClientTest, ReportsAndUnknownIds) {
    auto alice = registered("alice", "a.json");
    long long post = alice->create_share_post("post").id;
    long long comment = alice->create_comment("comp", "1", "c").id;
    EXPECT_TRUE(json_bool(alice->report_share_post(post, QStringLiteral("广告")), "ok"));
    // Only one post and one comment exist, so adding 100 to each id names nothing.
    EXPECT_TRUE(json_bool(alice->report_share_post(post), "ok"));  // an empty reason is a report too
    EXPECT_TRUE(json_bool(alice->report_comment(comment, QStringLiteral("辱骂")), "ok"));
    EXPECT_EQ(message_of([&] { alice->report_share_post(post + 100); }), QStringLiteral("分享不存在"));
    EXPECT_EQ(message_of([&] { alice->report_comment(comment + 100); }), QStringLiteral("评论不存在"));
    EXPECT_EQ(message_of([&] { alice->like_share_post(post + 100); }), QStringLiteral("分享不存在"));
    EXPECT_EQ(message_of([&] { alice->like_comment(comment + 100); }), QStringLiteral("评论不存在"));
}

TEST_F(CommunityClientTest, WritesNeedASignedInUser) {
    // The post and the comment exist: only the missing login can refuse the writes on them.
    auto alice = registered(QStringLiteral("alice"), QStringLiteral("alice.json"));
    const long long post = alice->create_share_post("post").id;
    const long long comment = alice->create_comment("comp", "1", "c").id;
    // none.json holds no login, so this client sends no token.
    auto anonymous = client(QStringLiteral("none.json"));
    EXPECT_FALSE(anonymous->validate_session());
    // Reads need no token.
    EXPECT_EQ(anonymous->list_share_posts().size(), 1u);  // reads work without a token
    EXPECT_EQ(anonymous->content_summary("comp", "1").like_count, 0);
    // Each write is refused because of the missing login alone.
    const std::function<void()> writes[] = {
        [&] { anonymous->create_share_post("x"); },       [&] { anonymous->create_comment("comp", "1", "x"); },
        [&] { anonymous->like_content("comp", "1"); },    [&] { anonymous->like_share_post(post); },
        [&] { anonymous->report_share_post(post, "r"); }, [&] { anonymous->like_comment(comment); },
        [&] { anonymous->report_comment(comment, "r"); },
    };
    for (const auto &write : writes) EXPECT_EQ(message_of(write), QStringLiteral("请先登录"));
    // The counts and the comment list are unchanged after the refused writes, so none of them was
    // stored.
    EXPECT_EQ(anonymous->content_summary("comp", "1").like_count, 0);
    EXPECT_EQ(anonymous->list_share_posts().at(0).like_count, 0);
    EXPECT_EQ(anonymous->list_comments("comp", "1").size(), 1u);
}

}  // namespace
}  // namespace velkor::test

namespace velkor::test {
namespace {

// Accounts, posts and images stay across a restart on the same data folder.
TEST(ServiceRestart, KeepsWhatWasStored) {
    TempDataDir data;
    QTemporaryDir folder;
    server::ServerSettings s;
    // Port 0 lets the system choose a free port, and base_url reports the port chosen.
    s.port = 0;
    // Both servers use this folder, which is what carries the data across the restart.
    s.data_dir = folder.path().toStdString();
    // The lowest password cost keeps hashing quick in tests.
    s.password_cost = server::PasswordCost::min;
    std::string url;
    {
        server::VelkorServer first(s, {});
        first.bind();
        // listen runs in its own thread. The loop below waits until running() reports true before
        // any request is sent.
        std::thread serving([&] { first.listen(); });
        while (!first.running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        {
            // In its own scope, so the client is gone before the server stops.
            CommunityClient c(QString::fromStdString(first.base_url()), data.file("s.json"));
            c.register_account("keeper", "12345678");
            c.create_share_post("kept", QString::fromLatin1(png_bytes().toBase64()), "a.png");
        }
        // stop makes listen return, so the join below can finish.
        first.stop();
        serving.join();
    }
    server::VelkorServer second(s, {});
    second.bind();
    std::thread serving([&] { second.listen(); });
    while (!second.running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    CommunityClient c(QString::fromStdString(second.base_url()), data.file("s.json"));
    // The session file written during the first run still validates, so tokens survive the
    // restart.
    EXPECT_TRUE(c.validate_session());
    PostList posts = c.list_share_posts();
    ASSERT_EQ(posts.size(), 1u);
    auto image = raw_request(second.base_url(), "GET", posts[0].image_url.toStdString());
    EXPECT_EQ(image.text, png_bytes().toStdString());
    // Reads SQLite's journal mode on the second server's connection and expects write-ahead
    // logging.
    auto mode = second.database().read([](server::Connection &connection) {
        auto row = connection.prepare("PRAGMA journal_mode");
        row.step();
        return row.text_at(0);
    });
    EXPECT_EQ(mode, "wal");
    second.stop();
    serving.join();
}

}  // namespace
}  // namespace velkor::test

namespace velkor::test {
namespace {

// Several clients writing at once: every acknowledged comment and like is stored exactly once.
TEST(ConcurrentWrites, NothingIsLost) {
    TempDataDir data;
    RunningServer service;
    // Six users each write 20 comments, 120 in all, at the same time.
    constexpr int USERS = 6, COMMENTS = 20;
    std::vector<std::unique_ptr<CommunityClient>> clients;
    for (int i = 0; i < USERS; ++i) {
        clients.push_back(
            std::make_unique<CommunityClient>(service.qbase_url(), data.file(QString("s%1.json").arg(i))));
        clients.back()->register_account(QString("user%1").arg(i), "12345678");
    }
    std::atomic<int> acknowledged{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < USERS; ++i) {
        threads.emplace_back([&, i] {
            for (int n = 0; n < COMMENTS; ++n) {
                // create_comment throws on refusal, so the counter only goes up for writes that
                // were answered.
                clients[i]->create_comment("comp", "5", QString("评论 %1-%2").arg(i).arg(n));
                ++acknowledged;
            }
            // Each user likes the target once, so exactly six likes must be counted.
            clients[i]->like_content("comp", "5");
        });
    }
    for (auto &t : threads) t.join();
    ContentSummary summary = clients[0]->content_summary("comp", "5");
    EXPECT_EQ(acknowledged.load(), USERS * COMMENTS);
    // Counts that are equal, with nothing missing or doubled, show that every acknowledged write
    // was stored once.
    EXPECT_EQ(summary.comment_count, USERS * COMMENTS);
    EXPECT_EQ(summary.like_count, USERS);
    EXPECT_EQ(clients[1]->list_comments("comp", "5").size(), size_t(USERS * COMMENTS));
}

}  // namespace
}  // namespace velkor::test
