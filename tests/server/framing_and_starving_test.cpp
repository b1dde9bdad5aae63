// Requests whose framing two readers could see differently are refused and their connection
// closed, so nothing in them runs as a second request; and peers on other loopback addresses that
// idle, trickle, flood or never read do not keep the service from a client on 127.0.0.1.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "raw_connection.h"
#include "running_server.h"

namespace velkor::test {
namespace {

const std::string SMUGGLED = "GET /data/meta.json HTTP/1.1\r\nHost: x\r\n\r\n";

class FramingTest : public ::testing::Test {
protected:
    static server::DataDocuments documents(size_t comps_bytes = 0) {
        Json comps = Json::array();
        // A large document for peers that ask for it and never read it.
        if (comps_bytes) comps.push_back(Json{{"filler", std::string(comps_bytes, 'c')}});
        return server::DataDocuments::from_json(Json{{"patch", "17.2"}}, Json::object(), Json{{"comps", comps}});
    }
    RunningServer service{documents(4 << 20), 1024 * 1024, [](server::ServerSettings &s) {
                              s.head_timeout_ms = 1500;
                              s.body_timeout_ms = 1500;
                              s.max_connections_per_address = 32;
                          }};
    int port = port_of(service.base_url());

    // A normal request from 127.0.0.1 on a new connection.
    int normal_status() {
        RawConnection c(port);
        c.send(SMUGGLED);
        return status_of(c.answer(5000));
    }
};

}  // namespace

TEST_F(FramingTest, AmbiguousFramingIsRefusedAndTheConnectionClosed) {
    const std::string post = "POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\n";
    struct Case {
        const char *what;
        std::string request;
        int status;
    };
    const Case cases[] = {
        {"two lengths", post + "Content-Length: 2\r\nContent-Length: 45\r\n\r\n{}" + SMUGGLED, 400},
        {"two equal lengths", post + "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}" + SMUGGLED, 400},
        {"a GET with a body", "GET /data/meta.json HTTP/1.1\r\nHost: x\r\nContent-Length: 41\r\n\r\n" + SMUGGLED, 400},
        {"a HEAD with a body", "HEAD /data/meta.json HTTP/1.1\r\nHost: x\r\nContent-Length: 41\r\n\r\n" + SMUGGLED,
         400},
        {"a negative length", post + "Content-Length: -1\r\n\r\n" + SMUGGLED, 400},
        {"a length past 64 bits", post + "Content-Length: 18446744073709551618\r\n\r\n" + SMUGGLED, 400},
        {"a length with a sign", post + "Content-Length: +2\r\n\r\n{}" + SMUGGLED, 400},
        {"a length past the limit", post + "Content-Length: 999999999999\r\n\r\n" + SMUGGLED, 413},
        {"header lines ending in a bare LF", "GET /data/meta.json HTTP/1.1\r\nHost: x\nX-A: 1\n\n" + SMUGGLED, 400},
        {"a bare LF request line", "GET /data/meta.json HTTP/1.1\nHost: x\r\n\r\n" + SMUGGLED, 400},
        {"a bare CR", "GET /data/meta.json HTTP/1.1\r\nHost: x\rX-A: 1\r\n\r\n" + SMUGGLED, 400},
        {"a folded header", "GET /data/meta.json HTTP/1.1\r\nHost: x\r\nX-A: 1\r\n  2\r\n\r\n" + SMUGGLED, 400},
        {"a space before the colon", "GET /data/meta.json HTTP/1.1\r\nHost : x\r\n\r\n" + SMUGGLED, 400},
        {"a header without a colon", "GET /data/meta.json HTTP/1.1\r\nHost x\r\n\r\n" + SMUGGLED, 400},
        {"a control character in a value", "GET /data/meta.json HTTP/1.1\r\nHost: x\x01y\r\n\r\n" + SMUGGLED, 400},
        {"two hosts", "GET /data/meta.json HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n" + SMUGGLED, 400},
        {"an unknown version", "GET /data/meta.json HTTP/2.0\r\nHost: x\r\n\r\n" + SMUGGLED, 400},
        {"chunked with a length", post + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n{}" + SMUGGLED, 411},
    };
    for (const Case &c : cases) {
        RawConnection connection(port);
        connection.send(c.request);
        const std::string answer = connection.answer();
        EXPECT_EQ(status_of(answer), c.status) << c.what << ": " << answer.substr(0, 200);
        EXPECT_NE(answer.find("Connection: close"), std::string::npos) << c.what;
        EXPECT_TRUE(connection.closed_by_peer()) << c.what << ": the smuggled request was answered";
    }
}

TEST_F(FramingTest, KeptAliveRequestsAndTheirBodiesAreReadExactly) {
    RawConnection kept(port);
    // Two pipelined requests, the first with a body, then one after a wait.
    kept.send("POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}" + SMUGGLED);
    EXPECT_EQ(status_of(kept.answer()), 400);  // no user name
    EXPECT_EQ(status_of(kept.answer()), 200);
    kept.send(SMUGGLED);
    EXPECT_EQ(status_of(kept.answer()), 200);
    // A client that waits to be told to send its body is told.
    RawConnection waiting(port);
    waiting.send("POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n");
    EXPECT_EQ(status_of(waiting.answer()), 100);
    waiting.send("{}");
    EXPECT_EQ(status_of(waiting.answer()), 400);
}

TEST_F(FramingTest, SlowHeadsAndBodiesAreTimedOutAsAWhole) {
    // A header line now and then does not keep a head open past its deadline, nor a byte now and
    // then a body.
    RawConnection head(port), body(port);
    head.send("GET /data/meta.json HTTP/1.1\r\n");
    body.send("POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{");
    std::string head_answer;
    for (int i = 0; i < 40 && head_answer.empty(); ++i) {
        head.send("X-" + std::to_string(i) + ": 1\r\n");
        body.send(" ");
        head_answer = head.answer(250);
    }
    EXPECT_EQ(status_of(head_answer), 408);
    EXPECT_EQ(status_of(body.answer(5000)), 408);
}

TEST_F(FramingTest, PeersThatIdleTrickleOrNeverReadDoNotStarveOthers) {
    // 16 request threads; five other addresses hold 30 connections each.
    std::vector<std::unique_ptr<RawConnection>> attackers;
    const char *from[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"};
    for (int i = 0; i < 30; ++i) {
        // Kept alive and idle after one answer.
        auto idle = std::make_unique<RawConnection>(port, from[0]);
        idle->send(SMUGGLED);
        EXPECT_EQ(status_of(idle->answer()), 200);
        attackers.push_back(std::move(idle));
        // A body that trickles.
        auto slow = std::make_unique<RawConnection>(port, from[1]);
        slow->send("POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n{");
        attackers.push_back(std::move(slow));
        // A head that never ends.
        auto endless = std::make_unique<RawConnection>(port, from[2]);
        endless->send("GET /data/meta.json HTTP/1.1\r\nX-A: 1\r\n");
        attackers.push_back(std::move(endless));
        // Asks for a 4 MB document again and again and reads nothing.
        auto deaf = std::make_unique<RawConnection>(port, from[3]);
        std::string many;
        for (int k = 0; k < 4; ++k) many += "GET /data/comps.json HTTP/1.1\r\nHost: x\r\n\r\n";
        deaf->send(many);
        attackers.push_back(std::move(deaf));
        // Connects and sends nothing.
        attackers.push_back(std::make_unique<RawConnection>(port, from[4]));
    }
    for (int i = 0; i < 5; ++i) EXPECT_EQ(normal_status(), 200) << i;
    EXPECT_EQ(raw_request(service.base_url(), "POST", "/api/v1/auth/register",
                          Json{{"username", "normal"}, {"password", "password-1"}}.dump())
                  .status,
              200);
}

TEST_F(FramingTest, ConnectionsArePerAddressCapped) {
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 32; ++i) held.push_back(std::make_unique<RawConnection>(port, "127.0.0.7"));
    // Wait until the service has taken all 32 in, then one more from that address is closed.
    held.front()->send(SMUGGLED);
    EXPECT_EQ(status_of(held.front()->answer()), 200);
    RawConnection extra(port, "127.0.0.7");
    EXPECT_TRUE(extra.closed_by_peer());
    EXPECT_EQ(normal_status(), 200);
    // Room comes back as they close.
    held.pop_back();
    bool served = false;
    for (int i = 0; i < 50 && !served; ++i) {
        RawConnection again(port, "127.0.0.7");
        again.send(SMUGGLED);
        served = status_of(again.answer(500)) == 200;
    }
    EXPECT_TRUE(served);
}

TEST_F(FramingTest, LargeAnswersPastTheBudgetForUnsentOnesAreRefusedUntilItFrees) {
    // 40 peers that ask for the 4 MB document and read nothing hold more than the budget.
    std::vector<std::unique_ptr<RawConnection>> deaf;
    for (int i = 0; i < 40; ++i) {
        deaf.push_back(std::make_unique<RawConnection>(port, i % 2 ? "127.0.0.10" : "127.0.0.11", 4096));
        deaf.back()->send("GET /data/comps.json HTTP/1.1\r\nHost: x\r\n\r\n");
    }
    httplib::Client client(service.base_url());
    client.set_read_timeout(5, 0);
    const auto large = [&] { return client.Get("/data/comps.json"); };
    httplib::Result refused = large();
    for (int i = 0; i < 50 && (!refused || refused->status != 503); ++i) refused = large();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    EXPECT_EQ(refused->get_header_value("Retry-After"), "5");
    EXPECT_EQ(normal_status(), 200);  // small answers still go out
    deaf.clear();
    httplib::Result again = large();
    for (int i = 0; i < 50 && (!again || again->status != 200); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        again = large();
    }
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);
}

TEST(TrustedProxy, IsNotHeldToThePerAddressConnectionCap) {
    // nginx carries every client's connections from its one address and caps each client itself.
    RunningServer service({}, 1024 * 1024, [](server::ServerSettings &s) {
        s.max_connections_per_address = 4;
        s.trusted_proxies = {"127.0.0.8"};
    });
    const int port = port_of(service.base_url());
    const auto held_from = [&](const char *from) {
        std::vector<std::unique_ptr<RawConnection>> held;
        int answered = 0;
        for (int i = 0; i < 10; ++i) {
            held.push_back(std::make_unique<RawConnection>(port, from));
            held.back()->send(SMUGGLED);
            answered += status_of(held.back()->answer(2000)) != 0;
        }
        return answered;
    };
    EXPECT_EQ(held_from("127.0.0.8"), 10);
    EXPECT_EQ(held_from("127.0.0.9"), 4);
}

}  // namespace velkor::test
