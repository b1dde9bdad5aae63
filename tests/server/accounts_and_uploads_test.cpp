// Attempt budgets of logins and registrations, look-alike user names, uploaded pictures and their
// quota, and the targets comments and likes may name.
#include <cstdlib>
#include <random>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "running_server.h"
#include "support/hostile_images.h"
#include "server/client_address.h"
#include "server/server_settings.h"

namespace velkor::test {
namespace {

// A request from one loopback address (another address plays another client).
struct Answer {
    // Stays 0 when no response arrived at all, so a refused or timed-out connection shows up as 0
    // rather than as any HTTP code.
    int status = 0;
    Json body;
    // The raw Retry-After header text, empty when the response carries no such header.
    std::string retry_after;
};

// Each loopback address given in `from` becomes the source of the request, so the server sees
// separate clients. This is what lets the tests fill one address's budget while another address
// stays fresh.
Answer post_from(const std::string &base_url, const std::string &from, const std::string &path, const Json &body,
                 const std::string &token = {}) {
    httplib::Client client(base_url);
    // Binds the outgoing socket to `from`, so the address the server counts is this one and not
    // whatever the system would pick.
    client.set_interface(from);
    client.set_read_timeout(10, 0);
    httplib::Headers headers;
    // The Authorization header is added only for a non-empty token, so an empty token makes an
    // anonymous request.
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    auto result = client.Post(path, headers, body.dump(), "application/json");
    Answer answer;
    // A transport failure leaves the answer at status 0 with a null body and an empty Retry-After.
    if (!result) return answer;
    answer.status = result->status;
    // Parsing with exceptions off turns a body that is not JSON into a discarded value instead of
    // throwing. error_text then reports "" for it.
    answer.body = Json::parse(result->body, nullptr, false);
    answer.retry_after = result->get_header_value("Retry-After");
    return answer;
}

Answer login(const std::string &url, const std::string &from, const std::string &name, const std::string &password) {
    return post_from(url, from, "/api/v1/auth/login", {{"username", name}, {"password", password}});
}

// Returns "" when the body is not an object or has no "error" key, so a missing error shows as a
// mismatch against the expected sentence.
std::string error_text(const Answer &a) { return a.body.is_object() ? a.body.value("error", "") : ""; }

// Both login windows are 900 s (15 minutes) and the registration window is 3600 s. The first test
// passes 0 registrations and still registers three users, so 0 there does not refuse anything.
void with_budgets(server::ServerSettings &s, int per_account, int per_address, int registrations) {
    s.limits.login_per_account = {per_account, 900};
    s.limits.login_per_address = {per_address, 900};
    s.limits.registrations_per_address = {registrations, 3600};
}

std::string register_user(const std::string &url, const std::string &name, const std::string &from = "127.0.0.1") {
    Answer made = post_from(url, from, "/api/v1/auth/register", {{"username", name}, {"password", "password-1"}});
    EXPECT_EQ(made.status, 200) << name << " " << made.body.dump();
    return made.body.is_object() ? made.body.value("token", "") : "";
}

TEST(AttemptBudgets, WrongPasswordsLockTheNameAndTheAddressForAWhile) {
    // Three failures per name and five per address within 15 minutes, registrations unrestricted.
    RunningServer service({}, 1024 * 1024, [](server::ServerSettings &s) { with_budgets(s, 3, 5, 0); });
    const std::string url = service.base_url();
    register_user(url, "alice");
    register_user(url, "bob");
    register_user(url, "carol");

    // A correct password clears the name's count: a person who mistypes keeps signing in.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(login(url, "127.0.0.3", "carol", "wrong-one").status, 401);
    EXPECT_EQ(login(url, "127.0.0.3", "carol", "password-1").status, 200);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(login(url, "127.0.0.3", "carol", "wrong-one").status, 401);
    EXPECT_EQ(login(url, "127.0.0.3", "carol", "password-1").status, 200);

    // Three wrong passwords for alice: the fourth try is refused before any check, even with the
    // right password, and from another address too.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(login(url, "127.0.0.1", "alice", "wrong-one").status, 401);
    for (const char *from : {"127.0.0.1", "127.0.0.2"}) {
        // This try comes right after three failures, so it is the fourth for the name and is
        // refused whichever address sends it.
        Answer locked = login(url, from, "ALICE", "password-1");  // the name counts by its key
        EXPECT_EQ(locked.status, 429) << from;
        EXPECT_EQ(error_text(locked), "登录尝试次数太多，请 15 分钟后再试");
        // atoi gives 0 for an empty or non-numeric header, which then fails the lower bound.
        int retry = std::atoi(locked.retry_after.c_str());
        // The window is 900 s and only a little time has passed since the first failure, so the
        // wait reported lies just under 900.
        EXPECT_GT(retry, 800);
        EXPECT_LE(retry, 900);
    }
    // A name nobody has is counted the same way, so the answer tells nothing about it.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(login(url, "127.0.0.4", "nobody", "wrong-one").status, 401);
    // Three failures for an unknown name fill its budget just as they would for a real one, so the
    // fourth is refused with 429 rather than 401.
    EXPECT_EQ(login(url, "127.0.0.4", "nobody", "wrong-one").status, 429);

    // 127.0.0.1 has failed three times; two more for bob use up its five, and then bob's right
    // password is refused there but accepted from elsewhere.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(login(url, "127.0.0.1", "bob", "wrong-one").status, 401);
    // The name bob has only two failures, fewer than three, so this refusal can only come from the
    // address budget of 127.0.0.1.
    EXPECT_EQ(login(url, "127.0.0.1", "bob", "password-1").status, 429);
    // From another address bob's two failures still leave room, showing that a full address budget
    // does not lock the name.
    EXPECT_EQ(login(url, "127.0.0.2", "bob", "password-1").status, 200);
}

TEST(AttemptBudgets, RegistrationsAreCountedPerAddress) {
    // Two registration attempts per address per hour, login budgets at 0.
    RunningServer service({}, 1024 * 1024, [](server::ServerSettings &s) { with_budgets(s, 0, 0, 2); });
    const std::string url = service.base_url();
    // First attempt from 127.0.0.1. The refused "FIRST" below is the second, and "third" is the
    // third, which is over the two allowed.
    register_user(url, "first");
    // A name that is taken still counts.
    EXPECT_EQ(post_from(url, "127.0.0.1", "/api/v1/auth/register", {{"username", "FIRST"}, {"password", "password-1"}})
                  .status,
              409);
    Answer refused =
        post_from(url, "127.0.0.1", "/api/v1/auth/register", {{"username", "third"}, {"password", "password-1"}});
    EXPECT_EQ(refused.status, 429);
    // The sentence names 60 minutes, matching the 3600 s window set by with_budgets.
    EXPECT_EQ(error_text(refused), "注册次数太多，请 60 分钟后再试");
    EXPECT_FALSE(refused.retry_after.empty());
    // A different address still has its whole budget, so the same name is accepted there.
    register_user(url, "third", "127.0.0.2");
}

TEST(AttemptBudgets, InstancesOnOneDatabaseShareTheCounts) {
    QTemporaryDir dir;
    // A SQLite file in a temporary folder unless a PostgreSQL URI is configured, in which case a
    // fresh database is used. Both instances get the same value either way.
    const std::string database = test_postgres_uri().empty()
                                     ? "sqlite:" + dir.filePath(QStringLiteral("shared.db")).toStdString()
                                     : fresh_test_database();
    auto shared = [&](server::ServerSettings &s) {
        // Two failures per name, with address and registration budgets at 0.
        with_budgets(s, 2, 0, 0);
        s.database = database;
    };
    RunningServer a({}, 1024 * 1024, shared);
    RunningServer b({}, 1024 * 1024, shared);
    register_user(a.base_url(), "dora");
    EXPECT_EQ(login(a.base_url(), "127.0.0.1", "dora", "wrong-one").status, 401);
    EXPECT_EQ(login(b.base_url(), "127.0.0.1", "dora", "wrong-one").status, 401);
    // One failure went through each instance. Counted per process, each would have only one and
    // accept the right password. The 429 needs the two to be added in the shared database.
    EXPECT_EQ(login(a.base_url(), "127.0.0.1", "dora", "password-1").status, 429);
    EXPECT_EQ(login(b.base_url(), "127.0.0.1", "dora", "password-1").status, 429);
}

TEST(AttemptBudgets, OnlyTrustedProxiesNameTheClient) {
    // The peers that may pass the client's address on in a header.
    const std::vector<std::string> proxies{"127.0.0.1", "::1"};
    struct Case {
        const char *peer, *real_ip;
        const std::vector<std::string> *trusted;
        const char *counted;
    };
    const std::vector<std::string> none;
    // A trusted peer's header names the client. A header that is not an address falls back to the
    // peer. IPv6 clients are counted by their /64. An IPv4-mapped IPv6 peer is counted as plain
    // IPv4.
    const Case cases[] = {
        {"127.0.0.1", "203.0.113.9", &proxies, "203.0.113.9"},
        {"::1", "2001:db8:1:2:3:4:5:6", &proxies, "2001:db8:1:2::/64"},  // a host's /64 counts as one
        {"127.0.0.1", "not an address", &proxies, "127.0.0.1"},
        {"127.0.0.1", "203.0.113.9", &none, "127.0.0.1"},           // no proxy trusted: ignored
        {"198.51.100.7", "203.0.113.9", &proxies, "198.51.100.7"},  // from a client: ignored
        {"::ffff:198.51.100.7", "", &proxies, "198.51.100.7"},
        {"2001:db8::1", "", &none, "2001:db8::/64"},
    };
    for (const Case &k : cases)
        EXPECT_EQ(server::client_address(k.peer, k.real_ip, *k.trusted), k.counted) << k.peer << " " << k.real_ip;
    EXPECT_THROW(server::parse_server_settings({"--trusted-proxy", "nginx"}), std::invalid_argument);
    EXPECT_EQ(server::parse_server_settings({"--trusted-proxy", "0:0::1"}).trusted_proxies,
              std::vector<std::string>{"::1"});
}

TEST(AttemptBudgets, AreSettings) {
    // With no options, the per-name budget is 10, the window is 900 s, registrations are 20, and
    // the upload quota is 50 MiB (52,428,800 bytes).
    auto defaults = server::parse_server_settings({});
    EXPECT_EQ(defaults.limits.login_per_account.limit, 10);
    EXPECT_EQ(defaults.limits.login_per_address.window_seconds, 900);
    EXPECT_EQ(defaults.limits.registrations_per_address.limit, 20);
    EXPECT_EQ(defaults.limits.upload_quota_bytes, size_t(50) << 20);
    EXPECT_TRUE(defaults.trusted_proxies.empty());
    // The trusted proxies come from this comma-separated variable. It is removed right after
    // parsing so later parses in this process do not see it.
    setenv("VELKOR_SERVER_TRUSTED_PROXIES", "127.0.0.1,::1", 1);
    auto s = server::parse_server_settings({"--login-attempts-per-account", "0", "--login-window-minutes", "30",
                                            "--registrations-per-address", "5", "--upload-quota-mb", "8"});
    unsetenv("VELKOR_SERVER_TRUSTED_PROXIES");
    EXPECT_EQ(s.limits.login_per_account.limit, 0);
    // 30 minutes become 1800 s, and one option sets the window for both login budgets (checked on
    // the next line).
    EXPECT_EQ(s.limits.login_per_account.window_seconds, 1800);
    EXPECT_EQ(s.limits.login_per_address.window_seconds, 1800);
    EXPECT_EQ(s.limits.registrations_per_address.limit, 5);
    // 8 MB becomes 8 << 20 = 8,388,608 bytes.
    EXPECT_EQ(s.limits.upload_quota_bytes, size_t(8) << 20);
    EXPECT_EQ(s.trusted_proxies, (std::vector<std::string>{"127.0.0.1", "::1"}));
    // A zero-minute window is rejected rather than accepted.
    EXPECT_THROW(server::parse_server_settings({"--login-window-minutes", "0"}), std::invalid_argument);
    EXPECT_EQ(defaults.threads_per_address, 0);  // half of the request threads
    EXPECT_EQ(server::parse_server_settings({"--threads-per-address", "12"}).threads_per_address, 12);
}

TEST(UserNames, LookAlikeNamesAreRefused) {
    RunningServer service;
    const std::string url = service.base_url();
    // These names exist first so that the look-alikes below have something to collide with. "ace"
    // is the target of the all-Cyrillic case and "mary" is the target of the "rnary" case.
    for (const char *name : {"alice", "ace", "mary", "小明"}) register_user(url, name);
    struct Case {
        const char *name;
        int status;
        const char *error;
    };
    // Mixed scripts and invisible or direction-control characters are refused with 400. A name
    // that looks like an existing one, or equals one after NFKC and trimming, is refused with 409,
    // each with its own sentence.
    const Case cases[] = {
        {"\u0430lice", 400, "用户名不能混用容易混淆的文字"},                // Cyrillic а among Latin letters
        {"p\u0435ter", 400, "用户名不能混用容易混淆的文字"},                // Cyrillic е
        {"\u03bfmega", 400, "用户名不能混用容易混淆的文字"},                // Greek ο
        {"aIice", 409, "用户名和已有的用户名太像，请换一个"},               // capital I for l
        {"rnary", 409, "用户名和已有的用户名太像，请换一个"},               // rn for m
        {"\u0430\u0441\u0435", 409, "用户名和已有的用户名太像，请换一个"},  // all Cyrillic асе
        {"alice\u00a0", 409, "用户名已被注册"},                             // NFKC, then trimmed
        {"\u3000alice", 409, "用户名已被注册"},
        {"ali\u2028ce", 400, "用户名不能包含不可见字符或文字方向控制字符"},
        {"ali\u17b4ce", 400, "用户名不能包含不可见字符或文字方向控制字符"},
    };
    // Every case posts from 127.0.0.1. The fixture's default settings must allow this many
    // registrations from one address.
    for (const Case &k : cases) {
        Answer answer =
            post_from(url, "127.0.0.1", "/api/v1/auth/register", {{"username", k.name}, {"password", "password-1"}});
        EXPECT_EQ(answer.status, k.status) << k.name;
        EXPECT_EQ(error_text(answer), k.error) << k.name;
    }
    // One script, or Latin beside Han, is a name like any other.
    for (const char *name : {"Иван", "小明abc", "ゆき", "player_07"}) register_user(url, name);
}

QByteArray encoded(const QImage &image, const char *format) {
    // The QBuffer writes straight into `bytes`, so the returned array holds the encoded file.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // When a format cannot be written, the failure names that format and the returned array is
    // empty.
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes;
}

QImage noise(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    // The fixed seed gives the same pixels on every run. Random pixels barely compress, so the
    // encoded size stays close to the raw size, which the quota test relies on.
    std::minstd_rand random(7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, random() & 0xffffff);
    return image;
}

// A 1 x 1 GIF as the smallest encoders write it.
const QByteArray TINY_GIF(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00"
    ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
    43);

Answer post_image(const std::string &url, const std::string &token, const QByteArray &bytes) {
    // The name "a.png" is sent for every format. JPEG, WebP and GIF bytes are still accepted, so
    // the name does not decide whether a picture is stored.
    return post_from(url, "127.0.0.1", "/api/v1/share/posts",
                     {{"body", "图"}, {"image_base64", bytes.toBase64().toStdString()}, {"image_name", "a.png"}},
                     token);
}

TEST(Uploads, OnlyWholePicturesThatDecodeAreStored) {
    RunningServer service;
    const std::string url = service.base_url();
    std::string token = register_user(url, "painter");
    const QImage picture = noise(24, 16);
    for (const char *format : {"png", "jpeg", "webp"})
        EXPECT_EQ(post_image(url, token, encoded(picture, format)).status, 200) << format;
    // TINY_GIF is built with an explicit length of 43 because its bytes contain zeros, which would
    // otherwise end the array early.
    EXPECT_EQ(post_image(url, token, TINY_GIF).status, 200);

    struct Case {
        const char *what;
        QByteArray bytes;
        const char *error;
    };
    // The first two cases claim or hold far more than 32 million pixels (100,000 x 100,000 =
    // 10^10). The next three append bytes after a complete picture. The last four are headers or a
    // file cut off after 60 bytes, none of which decodes.
    const Case cases[] = {
        {"PNG claiming 10^10 pixels", png_claiming(100000, 100000), "图片尺寸太大，最多 3200 万像素"},
        {"whole PNG of 900 million pixels", png_bomb(), "图片尺寸太大，最多 3200 万像素"},
        {"PNG with a page after it", encoded(picture, "png") + "<html><script>alert(1)</script></html>",
         "图片文件的结尾有多余的内容"},
        {"GIF with a script after it", TINY_GIF + "\nalert(document.cookie)//", "图片文件的结尾有多余的内容"},
        {"WebP with bytes after it", encoded(picture, "webp") + "<html>", "图片文件的结尾有多余的内容"},
        {"12-byte WebP", QByteArray("RIFF\x04\0\0\0WEBP", 12), "图片无法读取，可能已损坏"},
        {"PNG signature only", QByteArray("\x89PNG\r\n\x1a\n", 8), "图片无法读取，可能已损坏"},
        {"cut-off PNG", encoded(picture, "png").left(60), "图片无法读取，可能已损坏"},
        {"JPEG markers only", QByteArray("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 12), "图片无法读取，可能已损坏"},
    };
    for (const Case &k : cases) {
        Answer answer = post_image(url, token, k.bytes);
        EXPECT_EQ(answer.status, 400) << k.what;
        EXPECT_EQ(error_text(answer), k.error) << k.what;
    }
    // Read without a token. Four posts (PNG, JPEG, WebP, GIF) means that no refused upload was
    // stored.
    auto listed = raw_request(url, "GET", "/api/v1/share/posts");
    EXPECT_EQ(listed.body["posts"].size(), 4u);
}

TEST(Uploads, EachUserHasADailyQuota) {
    // A quota of 1 MiB, 1,048,576 bytes.
    RunningServer service({}, 1024 * 1024, [](server::ServerSettings &s) { s.limits.upload_quota_bytes = 1 << 20; });
    const std::string url = service.base_url();
    std::string token = register_user(url, "uploader");
    const QByteArray big = encoded(noise(300, 300), "png");  // about 270 KB of noise
    // Above 262,144 bytes, at most three copies fit in the quota, so the loop ends well before its
    // cap of 10.
    ASSERT_GT(big.size(), 1 << 18);
    // Uploads are counted until the first refusal. For a size of 270,000 bytes, three fit (810,000
    // bytes) and a fourth would reach 1,080,000, over 1,048,576, giving 1,048,576 / 270,000 = 3.
    int stored = 0;
    while (stored < 10 && post_image(url, token, big).status == 200) ++stored;
    EXPECT_EQ(stored, int((1 << 20) / big.size()));
    Answer refused = post_image(url, token, big);
    EXPECT_EQ(refused.status, 429);
    // The sentence gives the quota in MB, here 1.
    EXPECT_EQ(error_text(refused), "今天上传的图片已达上限 1 MB，请明天再试");
    // Text posts and other users are not held back.
    EXPECT_EQ(post_from(url, "127.0.0.1", "/api/v1/share/posts",
                        {{"body", "只有字"}, {"image_base64", ""}, {"image_name", ""}}, token)
                  .status,
              200);
    // A new user starts with an empty quota of their own, so the same picture is accepted for
    // them.
    EXPECT_EQ(post_image(url, register_user(url, "other"), big).status, 200);
}

TEST(Targets, OnlyKnownTargetTypesTakeCommentsAndLikes) {
    RunningServer service;
    const std::string url = service.base_url();
    std::string token = register_user(url, "critic");
    struct Case {
        const char *type, *id;
        int status;
        const char *error;
    };
    // Only "comp" and "share_post" are known types. An id must be plain decimal within a signed
    // 64-bit range: 9223372036854775807 passes and one more fails. A leading zero, "+" or an
    // exponent is refused, while "0" and "-1" pass. A well-formed id of a share post that does not
    // exist gives 404.
    const Case cases[] = {
        {"comp", "42", 200, ""},
        {"comp", "0", 200, ""},
        {"video", "1", 400, "目标类型无效"},
        {"share_posts", "1", 400, "目标类型无效"},
        {"comp", "abc", 400, "目标编号无效"},
        {"comp", "042", 400, "目标编号无效"},
        {"comp", "-1", 200, ""},
        {"comp", "+1", 400, "目标编号无效"},
        {"comp", "1e3", 400, "目标编号无效"},
        {"comp", "9223372036854775807", 200, ""},
        {"comp", "9223372036854775808", 400, "目标编号无效"},
        {"share_post", "5", 404, "分享不存在"},
    };
    for (const Case &k : cases) {
        // Comments and likes must judge the same target the same way, so each case is sent to
        // both.
        Answer comment = post_from(url, "127.0.0.1", "/api/v1/comments",
                                   {{"target_type", k.type}, {"target_id", k.id}, {"body", "评"}}, token);
        Answer like =
            post_from(url, "127.0.0.1", "/api/v1/content/like", {{"target_type", k.type}, {"target_id", k.id}}, token);
        for (const Answer *a : {&comment, &like}) {
            EXPECT_EQ(a->status, k.status) << k.type << " " << k.id;
            // An accepted write's body is not checked, only the error sentence of a refusal.
            if (k.status != 200) {
                EXPECT_EQ(error_text(*a), k.error) << k.type << " " << k.id;
            }
        }
    }
}

}  // namespace
}  // namespace velkor::test
