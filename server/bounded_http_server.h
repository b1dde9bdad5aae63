#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include <httplib.h>

#include "server/event_poller.h"
#include "server/request_head.h"

namespace velkor::server {

// Limits on what a peer may send and how long it may take.
struct RequestHeadLimits {
    std::size_t max_head_bytes = 64 * 1024;  // request line and headers together
    std::size_t max_header_count = 100;
    int head_timeout_ms = 5000;   // from a connection's start, or a request's first byte, to its blank line
    int body_timeout_ms = 10000;  // from the blank line to the body's last byte, plus the time below
    std::size_t body_bytes_per_second = 256 * 1024;  // a large body is given time at least at this rate
    int idle_timeout_ms = 2000;                      // a kept-alive connection waiting for its next request
    int write_timeout_ms = 10000;                    // to send a whole answer
    int listen_backlog = 1024;
    std::size_t max_connections = 4096;            // open at once; kept below the descriptor limit
    std::size_t max_connections_per_address = 64;  // from one peer address
    // Peers the per-address cap does not apply to, in canonical form: trusted proxies such as nginx,
    // which carry many clients' requests (and keep idle connections of their own per worker) and
    // limit each client themselves. Their connections still count toward max_connections.
    std::vector<std::string> uncapped_peers;
    // Requests from one address run on at most this many request threads at once; the rest wait
    // in the loop, so one peer's flood of heavy requests does not queue everyone else behind it.
    std::size_t max_running_per_address = 8;
};

// cpp-httplib's routes behind an event loop of its own. One thread accepts connections and reads
// every request, head and body, with the strict RequestHead under total deadlines; a request
// thread gets only a whole request, from memory, and hands back its whole answer, which the event
// loop writes without blocking. Idle, slow and non-reading peers therefore hold no request
// thread, and connections are capped per address and in total.
class BoundedHttpServer : public httplib::Server {
public:
    explicit BoundedHttpServer(RequestHeadLimits limits = {});
    ~BoundedHttpServer() override;

    // Binds and listens; returns the port (the chosen one for port 0), or -1 on failure.
    int bind_and_listen(const std::string &host, int port);
    // Accepts and serves until stop_serving(); the requests run on new_task_queue()'s threads.
    void serve();
    void stop_serving();
    bool serving() const { return serving_.load(); }

    RequestHeadLimits &limits() { return limits_; }

    // An answer a request thread has finished, for the event loop to send.
    struct Finished {
        socket_t fd;
        unsigned long long generation;
        std::string answer;
        bool close;
    };

private:
    class Loop;
    Finished run_request(socket_t fd, unsigned long long generation, std::string request, const std::string &peer_ip,
                         int peer_port, bool last);
    void finished(Finished done);
    // Counts a built answer in the budget for unsent answers; false (and not counted) for a large
    // answer past it.
    bool reserve_answer(std::size_t bytes);
    void release_answer(std::size_t bytes);
    std::vector<Finished> take_finished();

    RequestHeadLimits limits_;
    socket_t listen_fd_ = INVALID_SOCKET;
    WakeSignal wake_;  // wakes the event loop: to stop, or with finished answers
    std::atomic<bool> serving_{false};
    std::mutex finished_mutex_;
    std::vector<Finished> finished_;
    std::atomic<std::size_t> answer_bytes_{0};  // answers built and not yet sent or dropped
};

// Raises the soft limit on open descriptors to the hard limit; returns the limit in force (on
// Windows, which has no such limit for sockets, a figure above any connection cap).
std::size_t raise_descriptor_limit();

}  // namespace velkor::server
