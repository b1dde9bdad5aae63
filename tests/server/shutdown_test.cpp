// A velkor-server process stopped by SIGTERM while clients write comments, ask for listings
// and read none of them ends cleanly, on SQLite and on PostgreSQL.
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "raw_connection.h"
#include "running_server.h"
#include "server_process.h"

namespace velkor::test {

// One database and one data folder serve all four rounds, so each new process opens what earlier
// rounds wrote; usernames differ per round so that registration does not collide.
TEST(Shutdown, ALoadedServiceStopsCleanlyOnSigterm) {
    const std::string database = fresh_test_database();
    QTemporaryDir dir;
    for (int round = 0; round < 4; ++round) {
        ServerProcess server(database, dir.filePath(QStringLiteral("data")).toStdString());
        ASSERT_TRUE(server.serving()) << server.start_log();
        auto made = raw_request(server.base_url(), "POST", "/api/v1/auth/register",
                                Json{{"username", "stop" + std::to_string(round)}, {"password", "password-1"}}.dump());
        ASSERT_EQ(made.status, 200) << made.text;
        const std::string token = made.body["token"];
        const int port = port_of(server.base_url());

        // Peers that ask for the listing again and again and read nothing.
        std::vector<std::unique_ptr<RawConnection>> deaf;
        for (int i = 0; i < 24; ++i) {
            deaf.push_back(std::make_unique<RawConnection>(port, "127.0.0.12", 4096));
            std::string many;
            for (int k = 0; k < 4; ++k) many += "GET /api/v1/share/posts HTTP/1.1\r\nHost: x\r\n\r\n";
            deaf.back()->send(many);
        }
        std::atomic<int> next{0};
        std::atomic<bool> stopping{false};
        std::vector<std::thread> writers;
        // Sixteen writers share the counter next, so the 500 comment indexes are split among them
        // with none taken twice; each thread has its own client.
        for (int t = 0; t < 16; ++t)
            writers.emplace_back([&] {
                httplib::Client client(server.base_url());
                client.set_read_timeout(10, 0);
                const httplib::Headers headers{{"Authorization", "Bearer " + token}};
                // stopping is tested before an index is claimed, so a writer quits once the main
                // thread sets it; target_id cycles through 1 to 12, and Post results go unchecked
                // because requests may fail once the server stops.
                for (int i; !stopping && (i = next++) < 500;) {
                    const Json comment{{"target_type", "comp"},
                                       {"target_id", std::to_string(i % 12 + 1)},
                                       {"body", "停机评论 " + std::to_string(i)}};
                    client.Post("/api/v1/comments", headers, comment.dump(), "application/json");
                }
            });
        // Stopped early in the load, then later in it.
        while (next < 60 + 120 * round) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // terminate waits up to 60 s by default; stopping is set only afterwards so the writers
        // keep loading the server throughout its shutdown.
        const bool ended = server.terminate();
        stopping = true;
        for (auto &t : writers) t.join();
        EXPECT_TRUE(ended) << "round " << round;
        // A clean exit means normal termination with code 0; the whole stderr is added to the
        // failure message.
        EXPECT_TRUE(server.exited_cleanly()) << "round " << round << ":\n" << server.all_stderr();
        EXPECT_NE(server.all_stderr().find("velkor-server: stopped"), std::string::npos) << server.all_stderr();
    }
}

}  // namespace velkor::test
