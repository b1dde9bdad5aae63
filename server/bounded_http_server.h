#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include <httplib.h>

namespace velkor::server {

// Limits on what a peer may send before its request reaches the routes.
struct RequestHeadLimits {
    std::size_t max_head_bytes = 64 * 1024;  // request line and headers together
    std::size_t max_header_count = 100;
    int head_timeout_ms = 5000;        // from the first byte of a head to its blank line
    int listen_backlog = 1024;
    std::size_t max_connections = 4096;  // open at once, waiting or served; more are closed at once
};

// cpp-httplib's server with its own accept loop in front. The library reads headers without a
// limit on their number and gives each connection a thread before anything has arrived; here one
// event loop accepts connections and holds them, threadless, until a whole request head is in, and
// every head, the first and each one on a kept-alive connection, is read under RequestHeadLimits
// before the library parses it. A slow or oversized head is answered 408 or 431 and closed.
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

private:
    bool process_and_close_socket(socket_t sock) override;
    void run_event_loop();

    RequestHeadLimits limits_;
    int listen_fd_ = -1;
    const int wake_fd_;  // an eventfd that wakes the event loop to stop
    std::atomic<bool> serving_{false};
    std::atomic<std::size_t> open_connections_{0};
};

}  // namespace velkor::server
