/*
 * Runs cpp-httplib routes behind a single-threaded event loop that owns every socket: accepted
 * connections read a head through RequestHead, then their body, and only a whole request is copied
 * to a request thread. There it is parsed from memory by MemoryStream, and the built answer comes
 * back through the mutex-guarded finished_ list and a wake signal. The loop then writes it without
 * blocking and either starts the next request on the connection or half-closes and drains it. Each
 * connection's generation number ties an answer or a waiting entry to the connection it was made
 * for, since descriptor numbers are reused. Answers built but unsent are counted both in the
 * server's atomic answer_bytes_ and in the loop's own unsent_.
 */
#include "server/bounded_http_server.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "server/client_address.h"
#include "server/event_poller.h"
#include "server/socket_ops.h"
#include "velkor/core/base/json_io.h"

namespace velkor::server {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Descriptors kept free for the database, image files and the loop's own.
constexpr std::size_t RESERVED_DESCRIPTORS = 64;
// After a refusal the rest of what the peer sends is read and dropped, this much at most, so
// that closing does not reset the connection before the peer has read the answer.
constexpr std::size_t DRAIN_BYTES = 256 * 1024;
// How long a half-closed connection is kept reading (draining) before it is closed.
constexpr int DRAIN_MS = 1000;
// How long the listening socket stays out of the poller after accept runs out of descriptors; a
// closed connection resumes accepting sooner.
constexpr int ACCEPT_PAUSE_MS = 100;
// Size of the stack buffer read_some receives into on each call.
constexpr std::size_t READ_CHUNK = 64 * 1024;
// Answers built and not yet sent may hold this much in all. An answer is counted from the moment
// a request thread has built it; past the budget a new large answer is refused with 503, and past
// it among stalled answers the connection whose answer has waited longest is closed.
constexpr std::size_t MAX_UNSENT_BYTES = 96 * 1024 * 1024;
// Answers from this size on are the ones refused past the budget; smaller ones cost less than the
// refusal's bookkeeping and are bounded by the connection cap.
constexpr std::size_t LARGE_ANSWER = 256 * 1024;
// Sent as Retry-After on the 503 for an answer refused past the budget.
constexpr int BUSY_RETRY_SECONDS = 5;
// A request or answer this large leaves freed memory behind; it is handed back to the system.
constexpr std::size_t LARGE_BUFFER = 1024 * 1024;

// Builds a whole HTTP/1.1 answer with a JSON {"error": message} body and Connection: close; a
// status not listed keeps the reason "Bad Request". Each extra header must end in CRLF, since the
// blank line follows it directly.
std::string refusal_text(int status, const std::string &message, const std::string &extra_headers = {}) {
    const char *reason = "Bad Request";
    switch (status) {
        case 408: reason = "Request Timeout"; break;
        case 411: reason = "Length Required"; break;
        case 413: reason = "Payload Too Large"; break;
        case 431: reason = "Request Header Fields Too Large"; break;
        case 503: reason = "Service Unavailable"; break;
        default: break;
    }
    // Compact output; the replace handler substitutes invalid UTF-8 in the message instead of
    // throwing.
    const std::string body = Json{{"error", message}}.dump(-1, ' ', false, Json::error_handler_t::replace);
    return "HTTP/1.1 " + std::to_string(status) + " " + reason +
           "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + extra_headers + "\r\n" + body;
}

// A whole request in memory for the library to parse and route; its answer is collected.
class MemoryStream : public httplib::Stream {
public:
    // The descriptor is used only to report the local address and socket(); reads come from the
    // string.
    MemoryStream(std::string request, std::string ip, int port, socket_t fd)
        : request_(std::move(request)), ip_(std::move(ip)), port_(port), fd_(fd) {}

    bool is_readable() const override { return offset_ < request_.size(); }
    bool is_writable() const override { return true; }
    // Returns 0 once the whole request has been handed out.
    ssize_t read(char *ptr, size_t size) override {
        const size_t n = std::min(size, request_.size() - offset_);
        std::memcpy(ptr, request_.data() + offset_, n);
        offset_ += n;
        return ssize_t(n);
    }
    ssize_t write(const char *ptr, size_t size) override {
        answer_.append(ptr, size);
        return ssize_t(size);
    }
    void get_remote_ip_and_port(std::string &ip, int &port) const override {
        ip = ip_;
        port = port_;
    }
    void get_local_ip_and_port(std::string &ip, int &port) const override {
        // Asks the system for the connection's local address on each call; on any failure ip and
        // port are left as they were.
        sockaddr_storage address{};
        socket_length length = sizeof address;
        auto *raw = reinterpret_cast<sockaddr *>(&address);
        if (::getsockname(fd_, raw, &length) != 0) return;
        char host[NI_MAXHOST] = {0}, service[NI_MAXSERV] = {0};
        if (::getnameinfo(raw, length, host, sizeof host, service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) ==
            0) {
            ip = host;
            port = std::atoi(service);
        }
    }
    socket_t socket() const override { return fd_; }

    // Moves the answer out, so it is to be called once, after processing.
    std::string take_answer() { return std::move(answer_); }
    // True when the answer's head says "Connection: close".
    bool answer_closes() const {
        // Only the head, up to the blank line, is searched, or the whole answer when there is
        // none; the leading CRLF keeps the status line from matching and the match is
        // case-sensitive.
        const size_t end = answer_.find("\r\n\r\n");
        const std::string_view head(answer_.data(), end == std::string::npos ? answer_.size() : end);
        return head.find("\r\nConnection: close") != std::string_view::npos;
    }

private:
    std::string request_;
    size_t offset_ = 0;
    std::string answer_;
    std::string ip_;
    int port_;
    socket_t fd_;
};

// Returns an empty string, leaving port untouched, when the address cannot be turned into text.
std::string numeric_host(const sockaddr_storage &address, socket_length length, int &port) {
    char host[NI_MAXHOST] = {0}, service[NI_MAXSERV] = {0};
    if (::getnameinfo(reinterpret_cast<const sockaddr *>(&address), length, host, sizeof host, service, sizeof service,
                      NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return {};
    port = std::atoi(service);
    return host;
}

}  // namespace

// The event loop: every connection, its input, its deadline and its answer.
class BoundedHttpServer::Loop {
public:
    explicit Loop(BoundedHttpServer &server) : server_(server), limits_(server.limits_) {
        head_limits_.max_head_bytes = limits_.max_head_bytes;
        head_limits_.max_header_count = limits_.max_header_count;
        head_limits_.max_body_bytes = server.payload_max_length_;
        // Example: a limit of 1024 descriptors gives 1024 - 64 = 960 connections; a limit of 100
        // (not above 128) gives 50; the configured cap wins when it is lower.
        const std::size_t descriptors = raise_descriptor_limit();
        max_connections_ =
            std::min(limits_.max_connections,
                     descriptors > 2 * RESERVED_DESCRIPTORS ? descriptors - RESERVED_DESCRIPTORS : descriptors / 2);
        // Without a task-queue factory the request threads are a pool of eight.
        workers_.reset(server.new_task_queue ? server.new_task_queue() : new httplib::ThreadPool(8));
        poller_.add(server.listen_fd_, EventPoller::readable);
        poller_.add(server.wake_.socket(), EventPoller::readable);
    }
    ~Loop() {
        // Requests still on the request threads finish first: while they run, their descriptor
        // numbers stay open and so cannot be handed to another socket (a database connection).
        workers_->shutdown();
        for (auto &[fd, c] : connections_) close_socket(fd);
    }

    // The 100 ms wait makes expire run even when no socket is ready, and serving_ is checked
    // inside the batch so a stop takes effect mid-batch.
    void run() {
        std::vector<EventPoller::Ready> ready;
        while (server_.serving_) {
            poller_.wait(ready, 100);
            for (std::size_t i = 0; i < ready.size() && server_.serving_; ++i) {
                const socket_t fd = ready[i].socket;
                if (fd == server_.wake_.socket()) {
                    server_.wake_.drain();
                    // All answers finished since the last wake are delivered together.
                    for (Finished &done : server_.take_finished()) deliver(std::move(done));
                } else if (fd == server_.listen_fd_) {
                    accept_all();
                } else if (auto it = connections_.find(fd); it != connections_.end()) {
                    Connection &c = *it->second;
                    if (ready[i].writable)
                        write_some(c);
                    else if (c.phase == Phase::writing)
                        close_connection(c);  // gone while an answer waits
                    else
                        read_some(c);
                }
            }
            expire();
        }
    }

private:
    // A connection moves head, body, then queued or working, then writing, and from there back to
    // head for the next request or on to draining.
    enum class Phase { head, body, queued, working, writing, draining };

    struct Connection {
        socket_t fd;
        // Unique per accepted connection (the first is 1), so a late answer or a waiting entry for
        // a closed descriptor whose number was reused is recognized.
        unsigned long long generation;
        std::string peer;
        int peer_port = 0;
        Phase phase = Phase::head;
        std::unique_ptr<RequestHead> head;
        // May hold bytes of following requests after the current one; they are kept for
        // start_request.
        std::string input;
        bool started = false;  // a byte of the current request has arrived
        Clock::time_point deadline;
        std::string output;
        std::size_t written = 0;
        bool close_after = false;
        // Requests dispatched on this connection, compared with the keep-alive maximum.
        std::size_t served = 0;
        std::size_t drained = 0;
        bool stalled = false;      // its answer is counted in unsent_
        std::size_t counted = 0;   // its answer's bytes in the server's answer budget
        // 0 means the descriptor is not in the poller; close_connection relies on this to know
        // whether to remove it.
        std::uint32_t events = 0;  // what the loop watches for
    };

    // Registers, changes or removes the descriptor so the poller's state always matches c.events.
    void watch(Connection &c, std::uint32_t events) {
        if (c.events == events) return;
        if (events == 0)
            poller_.remove(c.fd);
        else if (c.events == 0)
            poller_.add(c.fd, events);
        else
            poller_.modify(c.fd, events);
        c.events = events;
    }

    // Accepts until accept fails: an aborted handshake is skipped, running out of descriptors
    // pauses accepting, and any other error just ends this round.
    void accept_all() {
        for (;;) {
            sockaddr_storage address{};
            socket_length length = sizeof address;
            const socket_t fd = accept_connection(server_.listen_fd_, address, length);
            if (fd == INVALID_SOCKET) {
                const int error = last_socket_error();
                if (accept_aborted(error)) continue;
                if (out_of_descriptors(error)) pause_accepting();
                return;
            }
            int port = 0;
            std::string peer = numeric_host(address, length, port);
            // The exemption is checked on the canonical form of the address while counts are kept
            // under the text getnameinfo gave.
            const bool capped = std::find(limits_.uncapped_peers.begin(), limits_.uncapped_peers.end(),
                                          canonical_address(peer)) == limits_.uncapped_peers.end();
            // Short-circuiting means an idle connection is evicted only when the peer is within
            // its own cap and the total is full.
            if ((capped && per_address_[peer] >= limits_.max_connections_per_address) ||
                (connections_.size() >= max_connections_ && !evict_idle())) {
                // The operator[] lookups above may have created a zero entry for a peer that holds
                // no connection.
                if (per_address_[peer] == 0) per_address_.erase(peer);
                close_socket(fd);
                continue;
            }
            int yes = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&yes), sizeof yes);
            auto c = std::make_unique<Connection>();
            c->fd = fd;
            c->generation = ++generation_;
            c->peer = std::move(peer);
            c->peer_port = port;
            ++per_address_[c->peer];
            // The reference stays valid after the move because the map holds the Connection
            // through a unique_ptr.
            Connection &ref = *c;
            connections_.emplace(fd, std::move(c));
            start_request(ref, limits_.head_timeout_ms);
        }
    }

    // Out of descriptors: leave the waiting connections in the queue for a moment instead of
    // being woken for them again and again.
    void pause_accepting() {
        if (accept_paused_) return;
        poller_.remove(server_.listen_fd_);
        accept_paused_ = true;
        resume_at_ = Clock::now() + milliseconds(ACCEPT_PAUSE_MS);
    }

    // At the connection limit, the connection that has waited longest without sending anything
    // makes room for the new one.
    bool evict_idle() {
        // Looks only at connections waiting for a first byte with nothing buffered and takes the
        // one with the earliest deadline; false when none qualifies.
        Connection *oldest = nullptr;
        for (auto &[fd, c] : connections_)
            if (c->phase == Phase::head && !c->started && c->input.empty() &&
                (!oldest || c->deadline < oldest->deadline))
                oldest = c.get();
        if (!oldest) return false;
        close_connection(*oldest);
        return true;
    }

    // Input left over from a pipelined request is parsed at once instead of waiting for the
    // socket.
    void start_request(Connection &c, int timeout_ms) {
        c.phase = Phase::head;
        c.head = std::make_unique<RequestHead>(head_limits_);
        c.started = false;
        c.deadline = Clock::now() + milliseconds(timeout_ms);
        watch(c, EventPoller::readable);
        if (!c.input.empty()) advance(c);
    }

    void read_some(Connection &c) {
        char chunk[READ_CHUNK];
        // Keeps reading only while the phase reads; advance moving the connection to queued,
        // working or writing ends the loop.
        while (c.phase == Phase::head || c.phase == Phase::body || c.phase == Phase::draining) {
            const std::ptrdiff_t n = receive_some(c.fd, chunk, sizeof chunk);
            const int error = n < 0 ? last_socket_error() : 0;
            if (n < 0 && interrupted(error)) continue;
            if (n < 0 && would_block(error)) return;
            // Zero is the peer's orderly close; any other error closes as well.
            if (n <= 0) {
                close_connection(c);
                return;
            }
            // While draining, bytes are only counted, never stored.
            if (c.phase == Phase::draining) {
                c.drained += size_t(n);
                if (c.drained > DRAIN_BYTES) {
                    close_connection(c);
                    return;
                }
                continue;
            }
            c.input.append(chunk, size_t(n));
            if (!advance(c)) return;
        }
    }

    // Moves the connection on with the input it has; false once it no longer reads.
    bool advance(Connection &c) {
        if (c.phase == Phase::head) {
            if (c.input.empty()) return true;
            // For a first request this keeps the deadline set at accept, so the head limit runs
            // from the connection's start; on a kept-alive connection the idle deadline is
            // replaced by a fresh head deadline from the first byte.
            if (!c.started) {
                c.started = true;
                c.deadline = std::min(c.deadline, Clock::now() + milliseconds(limits_.head_timeout_ms));
                if (c.served > 0) c.deadline = Clock::now() + milliseconds(limits_.head_timeout_ms);
            }
            switch (c.head->feed(c.input)) {
                case RequestHead::State::partial: return true;
                case RequestHead::State::refused:
                    refuse(c, c.head->refusal_status(), c.head->refusal_message());
                    return false;
                case RequestHead::State::complete: break;
            }
            c.phase = Phase::body;
            const std::uint64_t length = c.head->body_length();
            // The body gets its fixed time plus time at the minimum rate; for example, 1 MiB at
            // 256 KiB/s adds 4000 ms, giving 14000 ms with the defaults. The max avoids division
            // by zero.
            c.deadline = Clock::now() + milliseconds(limits_.body_timeout_ms) +
                         milliseconds(length * 1000 / std::max<std::size_t>(limits_.body_bytes_per_second, 1));
            // 100 Continue is sent only when the body has not already arrived with the head.
            if (c.head->expects_continue() && c.input.size() < c.head->head_length() + length) {
                static const char go_on[] = "HTTP/1.1 100 Continue\r\n\r\n";
                send_some(c.fd, go_on, sizeof go_on - 1);
            }
        }
        if (c.phase != Phase::body) return false;
        const std::size_t whole = c.head->head_length() + c.head->body_length();
        if (c.input.size() < whole) {
            // Only the body is read on; what follows it waits until the answer is out.
            return true;
        }
        // Past the per-address limit the connection stops being watched and joins its peer's queue
        // with its generation; deliver later starts it.
        if (running_[c.peer] >= limits_.max_running_per_address) {
            c.phase = Phase::queued;
            watch(c, 0);
            waiting_[c.peer].push_back({c.fd, c.generation});
            return false;
        }
        dispatch(c);
        return false;
    }

    // Starts the next waiting request of `peer`, if any is still there.
    void dispatch_waiting(const std::string &peer) {
        // Drops stale entries (closed connections or reused descriptors) and starts at most one
        // live queued request; an emptied queue is erased.
        auto it = waiting_.find(peer);
        while (it != waiting_.end() && !it->second.empty()) {
            const auto [fd, generation] = it->second.front();
            it->second.pop_front();
            auto found = connections_.find(fd);
            if (found != connections_.end() && found->second->generation == generation &&
                found->second->phase == Phase::queued) {
                dispatch(*found->second);
                break;
            }
        }
        if (it != waiting_.end() && it->second.empty()) waiting_.erase(it);
    }

    // The request thread gets the normalized head plus exactly the body bytes; later pipelined
    // bytes stay in input.
    void dispatch(Connection &c) {
        const std::size_t whole = c.head->head_length() + c.head->body_length();
        ++running_[c.peer];
        std::string request = c.head->canonical_head();
        request.append(c.input, c.head->head_length(), c.head->body_length());
        c.input.erase(0, whole);
        // Large buffers are shrunk, and the next sweep hands freed memory back.
        if (c.input.capacity() >= LARGE_BUFFER) {
            c.input.shrink_to_fit();
            trim_pending_ = true;
        }
        c.phase = Phase::working;
        watch(c, 0);
        ++c.served;
        // The last request on a connection, by count or because serving stops, is told to close.
        const bool last = c.served >= server_.keep_alive_max_count_ || !server_.serving_;
        BoundedHttpServer *server = &server_;
        // Captures copies only: the Connection may be closed and freed before the request
        // finishes.
        workers_->enqueue([server, fd = c.fd, generation = c.generation, request = std::move(request), peer = c.peer,
                           port = c.peer_port, last]() mutable {
            server->finished(server->run_request(fd, generation, std::move(request), peer, port, last));
        });
    }

    // An answer for a connection that is gone, or whose descriptor now belongs to another, only
    // has its budget released.
    void deliver(Finished done) {
        auto it = connections_.find(done.fd);
        if (it == connections_.end() || it->second->generation != done.generation) {
            server_.release_answer(done.answer.size());
            return;
        }
        Connection &c = *it->second;
        // The bytes reserve_answer counted, released again in release_output.
        c.counted = done.answer.size();
        // Copied because send_answer can close and free c.
        const std::string peer = c.peer;
        if (auto at = running_.find(peer); at != running_.end() && --at->second == 0) running_.erase(at);
        send_answer(c, std::move(done.answer), done.close);
        // The freed running slot goes to the same peer's oldest waiting request.
        dispatch_waiting(peer);
    }

    void refuse(Connection &c, int status, const std::string &message) {
        send_answer(c, refusal_text(status, message), true);
    }

    // The write deadline covers the whole answer; writing starts at once.
    void send_answer(Connection &c, std::string answer, bool close_after) {
        c.phase = Phase::writing;
        c.output = std::move(answer);
        c.written = 0;
        c.close_after = close_after;
        c.deadline = Clock::now() + milliseconds(limits_.write_timeout_ms);
        write_some(c);
    }

    void write_some(Connection &c) {
        while (c.written < c.output.size()) {
            const std::ptrdiff_t n = send_some(c.fd, c.output.data() + c.written, c.output.size() - c.written);
            const int error = n < 0 ? last_socket_error() : 0;
            if (n < 0 && interrupted(error)) continue;
            if (n < 0 && would_block(error)) {
                watch(c, EventPoller::writable);
                if (!c.stalled) {
                    c.stalled = true;
                    // The whole answer is counted, not what is left, and only once per answer.
                    unsent_ += c.output.size();
                    if (unsent_ > MAX_UNSENT_BYTES) shed_stalled(c);
                }
                return;
            }
            if (n <= 0) {
                close_connection(c);
                return;
            }
            c.written += size_t(n);
        }
        release_output(c);
        if (c.close_after) {
            // Half-closes; read_some here may close at once if the peer has already hung up.
            shutdown_sending(c.fd);
            c.phase = Phase::draining;
            c.drained = 0;
            c.deadline = Clock::now() + milliseconds(DRAIN_MS);
            watch(c, EventPoller::readable);
            read_some(c);
            return;
        }
        // Keep-alive: the next request gets the idle timeout, and pipelined input is parsed right
        // away.
        start_request(c, limits_.idle_timeout_ms);
    }

    // Resetting stalled and counted makes a second call release nothing twice; swapping with an
    // empty string frees the buffer's memory.
    void release_output(Connection &c) {
        if (c.stalled) unsent_ -= c.output.size();
        c.stalled = false;
        server_.release_answer(c.counted);
        c.counted = 0;
        if (c.output.size() >= LARGE_BUFFER) trim_pending_ = true;
        std::string().swap(c.output);
    }

    // Closes the connections whose answers have waited longest until the rest fit the budget;
    // `current` (the one that just stalled) goes last.
    void shed_stalled(Connection &current) {
        // Write deadlines start when an answer is sent, so the earliest deadline marks the longest
        // wait; when only current remains stalled the loop stops over budget.
        while (unsent_ > MAX_UNSENT_BYTES) {
            Connection *oldest = nullptr;
            for (auto &[fd, c] : connections_)
                if (c->stalled && c.get() != &current && (!oldest || c->deadline < oldest->deadline)) oldest = c.get();
            if (!oldest) break;
            close_connection(*oldest);
        }
    }

    void close_connection(Connection &c) {
        // Released first, while c still exists.
        release_output(c);
        if (c.input.capacity() >= LARGE_BUFFER) trim_pending_ = true;
        const socket_t fd = c.fd;
        if (c.events) poller_.remove(fd);
        auto at = per_address_.find(c.peer);
        if (at != per_address_.end() && --at->second == 0) per_address_.erase(at);
        connections_.erase(fd);  // c is gone from here on
        close_socket(fd);
        // A descriptor was just freed, so accepting resumes early.
        if (accept_paused_) resume_accepting();
    }

    void resume_accepting() {
        poller_.add(server_.listen_fd_, EventPoller::readable);
        accept_paused_ = false;
    }

    // Runs after every batch but sweeps at most every 100 ms; queued and working connections have
    // no deadline in force.
    void expire() {
        const Clock::time_point now = Clock::now();
        if (accept_paused_ && now >= resume_at_) resume_accepting();
        if (now < next_sweep_) return;
        next_sweep_ = now + milliseconds(100);
        if (trim_pending_) {
            trim_pending_ = false;
            release_freed_memory();
        }
        // Looked up again one by one: answering one late connection can close others (shed_stalled).
        std::vector<std::pair<int, unsigned long long>> late;
        for (auto &[fd, c] : connections_)
            if (c->phase != Phase::working && c->phase != Phase::queued && c->deadline <= now)
                late.emplace_back(fd, c->generation);
        for (const auto &[fd, generation] : late) {
            auto it = connections_.find(fd);
            if (it == connections_.end() || it->second->generation != generation) continue;
            Connection &c = *it->second;
            // A request cut off mid-head or mid-body gets a 408; a silent idle connection, a
            // stalled answer or a drain is just closed.
            if ((c.phase == Phase::head && c.started) || c.phase == Phase::body)
                refuse(c, 408, "请求超时，请重试");
            else
                close_connection(c);
        }
    }

    BoundedHttpServer &server_;
    const RequestHeadLimits &limits_;
    HeadLimits head_limits_;
    std::size_t max_connections_ = 0;
    std::unique_ptr<httplib::TaskQueue> workers_;
    EventPoller poller_;
    std::unordered_map<socket_t, std::unique_ptr<Connection>> connections_;
    // Open connections per peer address, used for the per-address cap.
    std::unordered_map<std::string, std::size_t> per_address_;
    std::unordered_map<std::string, std::size_t> running_;  // requests on request threads, per address
    // Each peer's queued requests in arrival order, as descriptor and generation.
    std::unordered_map<std::string, std::deque<std::pair<socket_t, unsigned long long>>> waiting_;
    unsigned long long generation_ = 0;
    // Sizes of the answers that blocked in writing, kept by the loop apart from the server's
    // answer_bytes_.
    std::size_t unsent_ = 0;
    bool trim_pending_ = false;
    bool accept_paused_ = false;
    Clock::time_point resume_at_{};
    Clock::time_point next_sweep_{};
};

BoundedHttpServer::BoundedHttpServer(RequestHeadLimits limits) : limits_(std::move(limits)) {}

BoundedHttpServer::~BoundedHttpServer() {
    if (listen_fd_ != INVALID_SOCKET) close_socket(listen_fd_);
}

// Tries each address getaddrinfo gives in order and keeps the first that binds and listens; the
// port is read back, so port 0 reports the system's choice.
int BoundedHttpServer::bind_and_listen(const std::string &host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) return -1;
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
    for (addrinfo *a = found; a; a = a->ai_next) {
        const socket_t fd = open_listening_socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (fd == INVALID_SOCKET) continue;
        if (::bind(fd, a->ai_addr, socket_length(a->ai_addrlen)) != 0 || ::listen(fd, limits_.listen_backlog) != 0) {
            close_socket(fd);
            continue;
        }
        sockaddr_storage bound{};
        socket_length length = sizeof bound;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &length);
        listen_fd_ = fd;
        if (bound.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port);
        return ntohs(reinterpret_cast<sockaddr_in *>(&bound)->sin_port);
    }
    return -1;
}

// Returns at once without a listening socket or a working wake signal.
void BoundedHttpServer::serve() {
    if (listen_fd_ == INVALID_SOCKET || !wake_.valid()) return;
#if defined(__GLIBC__)
    // Large requests and answers are mapped and unmapped on their own. Otherwise glibc raises its
    // mapping threshold past the first freed one and keeps later ones in its per-thread arenas,
    // where the freed memory stays in the service's RSS.
    ::mallopt(M_MMAP_THRESHOLD, int(LARGE_BUFFER));
#endif
    serving_ = true;
    {
        // The scope makes the Loop's destructor (waiting for request threads, closing connections)
        // finish before serving_ turns false.
        Loop loop(*this);
        loop.run();
    }
    serving_ = false;
}

// Safe to call from another thread: the wake makes the loop's wait return and see serving_ false.
void BoundedHttpServer::stop_serving() {
    serving_ = false;
    wake_.wake();
}

// Runs on a request thread; closed reports whether httplib chose to close the connection.
BoundedHttpServer::Finished BoundedHttpServer::run_request(socket_t fd, unsigned long long generation,
                                                           std::string request, const std::string &peer_ip,
                                                           int peer_port, bool last) {
    MemoryStream stream(std::move(request), peer_ip, peer_port, fd);
    bool closed = false;
    const bool ok = process_request(stream, last, closed, nullptr);
    bool close = !ok || closed || last || stream.answer_closes();
    std::string answer = stream.take_answer();
    // A refused answer is replaced by a small 503 that is counted without a check, so
    // release_output's release balances it.
    if (!reserve_answer(answer.size())) {
        answer =
            refusal_text(503, "服务器繁忙，请稍后再试", "Retry-After: " + std::to_string(BUSY_RETRY_SECONDS) + "\r\n");
        close = true;
        answer_bytes_ += answer.size();
    }
    return {fd, generation, std::move(answer), close};
}

// Counts first and undoes on refusal, so concurrent threads may briefly see a higher total.
// Example: 95 MiB counted and a 2 MiB answer makes 97 MiB, past 96, so it is refused; an answer
// under 256 KiB is always accepted.
bool BoundedHttpServer::reserve_answer(std::size_t bytes) {
    const std::size_t before = answer_bytes_.fetch_add(bytes);
    if (bytes < LARGE_ANSWER || before + bytes <= MAX_UNSENT_BYTES) return true;
    answer_bytes_ -= bytes;
    return false;
}

void BoundedHttpServer::release_answer(std::size_t bytes) { answer_bytes_ -= bytes; }

// The lock is held only for the push; the wake comes after it is released.
void BoundedHttpServer::finished(Finished done) {
    {
        std::lock_guard<std::mutex> lock(finished_mutex_);
        finished_.push_back(std::move(done));
    }
    wake_.wake();
}

// Swaps the list out under the lock so delivery runs without holding it.
std::vector<BoundedHttpServer::Finished> BoundedHttpServer::take_finished() {
    std::lock_guard<std::mutex> lock(finished_mutex_);
    std::vector<Finished> out;
    out.swap(finished_);
    return out;
}

}  // namespace velkor::server
