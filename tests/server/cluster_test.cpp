// Two velkor-server processes on one PostgreSQL database: what one stores the other serves, and
// killing one while both take writes loses no write either of them acknowledged.
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "running_server.h"
#include "support/hostile_images.h"
#include "server_process.h"

namespace velkor::test {
namespace {

// A 1 x 1 PNG (the service stores only pictures that decode).
std::string png_base64() { return png_of(1, 1).toBase64().toStdString(); }

// Skips unless PostgreSQL is configured. Each process gets its own folder under `dir`, so anything
// one serves from the other must come through the database.
class TwoInstances : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so no process is started without PostgreSQL.
        if (test_postgres_uri().empty()) GTEST_SKIP() << "runs on PostgreSQL only (ctest server_postgres)";
        database = fresh_test_database();
        a = std::make_unique<ServerProcess>(database, dir.filePath(QStringLiteral("a")).toStdString());
        b = std::make_unique<ServerProcess>(database, dir.filePath(QStringLiteral("b")).toStdString());
        // ASSERT here ends the test before it runs, printing the start log of the process that is
        // not serving.
        ASSERT_TRUE(a->serving()) << a->start_log();
        ASSERT_TRUE(b->serving()) << b->start_log();
    }

    // Declared before `a` and `b`, so the processes are destroyed before their folders are
    // removed.
    QTemporaryDir dir;
    std::string database;
    std::unique_ptr<ServerProcess> a, b;
};

TEST_F(TwoInstances, WhatOneStoresTheOtherServes) {
    auto made =
        raw_request(a->base_url(), "POST", "/api/v1/auth/register", R"({"username":"Twin","password":"12345678"})");
    ASSERT_EQ(made.status, 200) << made.text;
    std::string token_a = made.body["token"];

    // The account logs in through the other instance; either instance accepts either token.
    auto login =
        raw_request(b->base_url(), "POST", "/api/v1/auth/login", R"({"username":"twin","password":"12345678"})");
    ASSERT_EQ(login.status, 200) << login.text;
    std::string token_b = login.body["token"];
    EXPECT_EQ(raw_request(b->base_url(), "GET", "/api/v1/me", {}, token_a).body["user"]["username"], "Twin");
    // A token issued by b works on a, just as a's token works on b on the line above.
    EXPECT_EQ(raw_request(a->base_url(), "GET", "/api/v1/me", {}, token_b).status, 200);
    // The same name through the other instance is taken.
    EXPECT_EQ(
        raw_request(b->base_url(), "POST", "/api/v1/auth/register", R"({"username":"TWIN","password":"12345678"})")
            .status,
        409);

    // A post with a picture made through one is listed, and its picture served, by the other.
    auto post =
        raw_request(a->base_url(), "POST", "/api/v1/share/posts",
                    Json{{"body", "双实例"}, {"image_base64", png_base64()}, {"image_name", "a.png"}}.dump(), token_a);
    ASSERT_EQ(post.status, 200) << post.text;
    auto listed = raw_request(b->base_url(), "GET", "/api/v1/share/posts");
    ASSERT_EQ(listed.body["posts"].size(), 1u) << listed.text;
    EXPECT_EQ(listed.body["posts"][0]["body"], "双实例");
    // The picture is served through b even though a received it and has its own folder.
    std::string image_url = listed.body["posts"][0]["image_url"];
    auto image = raw_request(b->base_url(), "GET", image_url);
    EXPECT_EQ(image.status, 200);
    EXPECT_EQ(image.content_type, "image/png");
    // The first four bytes of a PNG signature. A small check that the served bytes are the
    // picture.
    EXPECT_EQ(image.text.substr(0, 4), "\x89PNG");

    // Logging out through one revokes the token on both.
    raw_request(b->base_url(), "POST", "/api/v1/auth/logout", "{}", token_a);
    // The logout went through b, yet a refuses the token now, so revocation is not held only by
    // the process that handled it.
    EXPECT_EQ(raw_request(a->base_url(), "GET", "/api/v1/me", {}, token_a).status, 401);
}

TEST_F(TwoInstances, KillingOneUnderWriteLoadLosesNoAcknowledgedWrite) {
    auto made =
        raw_request(a->base_url(), "POST", "/api/v1/auth/register", R"({"username":"writer","password":"12345678"})");
    ASSERT_EQ(made.status, 200) << made.text;
    const std::string token = made.body["token"];

    // 480 comment attempts in all. Each writer uses its own target id (100 + w), so the comments
    // can be listed back per writer.
    constexpr int WRITERS = 4, PER_WRITER = 120;
    std::mutex urls_mutex;
    // Not const and read under urls_mutex, because the main thread replaces it after each restart
    // of A.
    std::string url_a = a->base_url();
    // B is never restarted, so writers read this without a lock.
    const std::string url_b = b->base_url();
    std::mutex acknowledged_mutex;
    std::set<std::string> acknowledged;
    std::atomic<int> done{0};

    std::vector<std::thread> writers;
    for (int w = 0; w < WRITERS; ++w)
        writers.emplace_back([&, w] {
            for (int n = 0; n < PER_WRITER; ++n) {
                std::string body = "w" + std::to_string(w) + "-" + std::to_string(n);
                std::string url;
                // Even-numbered writes go to B and odd-numbered ones to A, so half of the traffic
                // meets the kill.
                if (n % 2 == 0) {
                    url = url_b;
                } else {
                    std::lock_guard lock(urls_mutex);
                    url = url_a;
                }
                auto answer = raw_request(
                    url, "POST", "/api/v1/comments",
                    Json{{"target_type", "comp"}, {"target_id", std::to_string(100 + w)}, {"body", body}}.dump(),
                    token);
                // Only a 200 counts as acknowledged. Writes refused or cut off while A is down are
                // allowed to be lost.
                if (answer.status == 200) {
                    std::lock_guard lock(acknowledged_mutex);
                    acknowledged.insert(body);
                }
            }
            // Lets the main loop stop waiting and stop restarting once every writer has finished.
            ++done;
        });

    // Three times: let writes flow through both, SIGKILL instance A, start it again.
    for (int round = 0; round < 3 && done < WRITERS; ++round) {
        // Waits in 20 ms steps until the acknowledged total reaches 60, 120 and then 180 for
        // rounds 0, 1 and 2, or until all writers are done. This way each kill lands while writes
        // are flowing.
        size_t before = 0;
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::lock_guard lock(acknowledged_mutex);
            before = acknowledged.size();
        } while (before < size_t(60 * (round + 1)) && done < WRITERS);
        a->kill();
        a->start();
        ASSERT_TRUE(a->serving()) << a->start_log();
        std::lock_guard lock(urls_mutex);
        // The restarted A may listen on another address, so writers pick up the new URL under the
        // lock.
        url_a = a->base_url();
    }
    for (auto &t : writers) t.join();

    // More than 240 of the 480 writes must have been acknowledged, so a run where little got
    // through does not pass by having almost nothing to check.
    ASSERT_GT(acknowledged.size(), size_t(WRITERS * PER_WRITER / 2));
    std::set<std::string> stored;
    for (int w = 0; w < WRITERS; ++w) {
        auto listed =
            raw_request(url_b, "GET", "/api/v1/comments?target_type=comp&target_id=" + std::to_string(100 + w));
        ASSERT_EQ(listed.status, 200) << listed.text;
        for (const auto &comment : listed.body["comments"]) stored.insert(comment["body"].get<std::string>());
    }
    // The check goes one way only. A write that was stored but whose answer was lost may appear in
    // `stored` without being acknowledged.
    for (const std::string &body : acknowledged)
        EXPECT_TRUE(stored.count(body)) << "lost acknowledged comment " << body;
}

}  // namespace
}  // namespace velkor::test
