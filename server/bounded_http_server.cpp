#include "server/bounded_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "velkor/core/base/json_io.h"

namespace velkor::server {

namespace {

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

bool wait_for(int fd, short events, int timeout_ms) {
    pollfd p{fd, events, 0};
    for (;;) {
        int n = ::poll(&p, 1, timeout_ms);
        if (n < 0 && errno == EINTR) continue;
        return n > 0;
    }
}

void close_socket(int fd) {
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

// Closing a socket with unread input resets the connection, and the peer may lose the answer
// already sent: end the sending side first and discard what has arrived.
void close_after_answer(int fd) {
    ::shutdown(fd, SHUT_WR);
    char sink[4096];
    while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
    ::close(fd);
}

// A refusal written by the gate itself, in the service's JSON error form; the connection closes.
void answer_and_close(int fd, int status, const char *reason, const std::string &message) {
    const std::string body = Json{{"error", message}}.dump(-1, ' ', false, Json::error_handler_t::replace);
    const std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                             "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    close_after_answer(fd);
}

void refuse_large_head(int fd) { answer_and_close(fd, 431, "Request Header Fields Too Large", "请求头太大"); }
void refuse_slow_head(int fd) { answer_and_close(fd, 408, "Request Timeout", "请求超时，请重试"); }

// The length of the head (through its blank line) at the start of `data`, or 0 while incomplete.
std::size_t head_length(std::string_view data) {
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (data[i] != '\n') continue;
        if (i + 1 < data.size() && data[i + 1] == '\n') return i + 2;
        if (i + 2 < data.size() && data[i + 1] == '\r' && data[i + 2] == '\n') return i + 3;
    }
    return 0;
}

enum class HeadState { complete, partial, too_large };

// Checks the head at the start of `data` against the limits.
HeadState check_head(std::string_view data, const RequestHeadLimits &limits) {
    const std::size_t length = head_length(data.substr(0, std::min(data.size(), limits.max_head_bytes)));
    if (length == 0) return data.size() >= limits.max_head_bytes ? HeadState::too_large : HeadState::partial;
    std::size_t lines = 0;
    for (std::size_t i = 0; i < length; ++i)
        if (data[i] == '\n') ++lines;
    // The request line and the blank line are not headers.
    return lines > limits.max_header_count + 2 ? HeadState::too_large : HeadState::complete;
}

// A socket stream for the library that first hands out the bytes the gate has already read.
class PrefetchedStream : public httplib::Stream {
public:
    PrefetchedStream(int fd, std::string prefetched, time_t read_sec, time_t read_usec, time_t write_sec,
                     time_t write_usec)
        : fd_(fd), buffer_(std::move(prefetched)), read_ms_(int(read_sec * 1000 + read_usec / 1000)),
          write_ms_(int(write_sec * 1000 + write_usec / 1000)) {}

    bool is_readable() const override { return offset_ < buffer_.size() || wait_for(fd_, POLLIN, read_ms_); }
    bool is_writable() const override { return wait_for(fd_, POLLOUT, write_ms_); }

    ssize_t read(char *ptr, size_t size) override {
        if (offset_ < buffer_.size()) {
            const size_t n = std::min(size, buffer_.size() - offset_);
            std::memcpy(ptr, buffer_.data() + offset_, n);
            offset_ += n;
            return ssize_t(n);
        }
        if (!wait_for(fd_, POLLIN, read_ms_)) return -1;
        for (;;) {
            ssize_t n = ::recv(fd_, ptr, size, 0);
            if (n < 0 && errno == EINTR) continue;
            return n;
        }
    }
    ssize_t write(const char *ptr, size_t size) override {
        note_answer_head(ptr, size);
        if (!is_writable()) return -1;
        for (;;) {
            ssize_t n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            return n;
        }
    }
    void get_remote_ip_and_port(std::string &ip, int &port) const override { address_of(true, ip, port); }
    void get_local_ip_and_port(std::string &ip, int &port) const override { address_of(false, ip, port); }
    socket_t socket() const override { return fd_; }

    // The bytes read ahead of the finished request: the start of the next one.
    std::string take_unread() { return buffer_.substr(std::min(offset_, buffer_.size())); }
    // True when the answer said "Connection: close" (a refusal before the body was read): the
    // rest of the input is that body, not a next request.
    bool answer_closes() const { return closes_; }

private:
    void note_answer_head(const char *ptr, size_t size) {
        if (head_done_) return;
        answer_head_.append(ptr, std::min(size, size_t(8192)));
        const size_t end = answer_head_.find("\r\n\r\n");
        if (end == std::string::npos && answer_head_.size() < 8192) return;
        head_done_ = true;
        const std::string_view head(answer_head_.data(), std::min(end, answer_head_.size()));
        closes_ = head.find("\r\nConnection: close") != std::string_view::npos;
    }

    void address_of(bool remote, std::string &ip, int &port) const {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        auto *raw = reinterpret_cast<sockaddr *>(&address);
        if ((remote ? ::getpeername(fd_, raw, &length) : ::getsockname(fd_, raw, &length)) != 0) return;
        char host[NI_MAXHOST] = {0}, service[NI_MAXSERV] = {0};
        if (::getnameinfo(raw, length, host, sizeof host, service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
            ip = host;
            port = std::atoi(service);
        }
    }

    int fd_;
    std::string buffer_;
    size_t offset_ = 0;
    int read_ms_;
    int write_ms_;
    std::string answer_head_;
    bool head_done_ = false;
    bool closes_ = false;
};

// Removes a Range header that asks for several ranges from the head at the start of `data`: each
// range would be another copy of the answer, so such a request gets the whole answer once.
void drop_multi_range(std::string &data) {
    const std::size_t end = head_length(data);
    std::size_t line = data.find('\n');  // after the request line
    while (line != std::string::npos && line + 1 < end) {
        const std::size_t start = line + 1;
        const std::size_t next = data.find('\n', start);
        if (next == std::string::npos || next >= end) break;
        std::string_view text(data.data() + start, next - start);
        const bool range = text.size() > 6 && strncasecmp(text.data(), "range:", 6) == 0;
        if (range && text.find(',') != std::string_view::npos) {
            data.erase(start, next + 1 - start);
            continue;  // `line` still ends the previous line
        }
        line = next;
    }
}

enum class ReadOutcome { complete, closed, too_large, too_slow };

// Reads from `fd` into `pending` until it starts with a whole head, within the limits.
ReadOutcome read_head(int fd, std::string &pending, const RequestHeadLimits &limits) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limits.head_timeout_ms);
    char chunk[16 * 1024];
    for (;;) {
        switch (check_head(pending, limits)) {
        case HeadState::complete: return ReadOutcome::complete;
        case HeadState::too_large: return ReadOutcome::too_large;
        case HeadState::partial: break;
        }
        if (!wait_for(fd, POLLIN, remaining_ms(deadline))) return ReadOutcome::too_slow;
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return ReadOutcome::closed;
        pending.append(chunk, size_t(n));
    }
}

}  // namespace

BoundedHttpServer::BoundedHttpServer(RequestHeadLimits limits)
    : limits_(limits), wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

BoundedHttpServer::~BoundedHttpServer() {
    if (listen_fd_ >= 0) ::close(listen_fd_);
    if (wake_fd_ >= 0) ::close(wake_fd_);
}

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
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, limits_.listen_backlog) != 0) {
            ::close(fd);
            continue;
        }
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &length);
        listen_fd_ = fd;
        if (bound.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port);
        return ntohs(reinterpret_cast<sockaddr_in *>(&bound)->sin_port);
    }
    return -1;
}

void BoundedHttpServer::serve() {
    if (listen_fd_ < 0 || wake_fd_ < 0) return;
    serving_ = true;
    run_event_loop();
    serving_ = false;
}

void BoundedHttpServer::stop_serving() {
    serving_ = false;
    if (wake_fd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wake_fd_, &one, sizeof one);
    }
}

void BoundedHttpServer::run_event_loop() {
    std::unique_ptr<httplib::TaskQueue> workers(new_task_queue ? new_task_queue() : new httplib::ThreadPool(8));
    const int events = ::epoll_create1(EPOLL_CLOEXEC);
    // Edge-triggered: a head that is only partly in stays unread (it is peeked), so a level-
    // triggered watch would report it again at once, over and over.
    auto watch = [&](int fd, bool edge) {
        epoll_event e{};
        e.events = EPOLLIN | EPOLLRDHUP | (edge ? EPOLLET : 0u);
        e.data.fd = fd;
        return ::epoll_ctl(events, EPOLL_CTL_ADD, fd, &e) == 0;
    };
    watch(listen_fd_, false);
    watch(wake_fd_, false);
    // Connections whose first head is still arriving, with the time by which it must be in.
    std::unordered_map<int, Clock::time_point> waiting;
    std::vector<char> peeked(limits_.max_head_bytes + 1);
    auto drop = [&](int fd) {
        ::epoll_ctl(events, EPOLL_CTL_DEL, fd, nullptr);
        waiting.erase(fd);
        --open_connections_;
    };

    epoll_event ready[64];
    while (serving_) {
        const int n = ::epoll_wait(events, ready, 64, 250);
        for (int i = 0; i < n && serving_; ++i) {
            const int fd = ready[i].data.fd;
            if (fd == wake_fd_) continue;
            if (fd == listen_fd_) {
                for (;;) {
                    int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
                    if (client < 0) break;
                    if (open_connections_ >= limits_.max_connections) {
                        ::close(client);
                        continue;
                    }
                    int yes = 1;
                    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
                    ++open_connections_;
                    waiting.emplace(client, Clock::now() + std::chrono::milliseconds(limits_.head_timeout_ms));
                    if (!watch(client, true)) {
                        waiting.erase(client);
                        --open_connections_;
                        ::close(client);
                    }
                }
                continue;
            }
            // The head is only looked at here; the worker reads it again from the socket.
            ssize_t got = ::recv(fd, peeked.data(), peeked.size(), MSG_PEEK | MSG_DONTWAIT);
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (got <= 0) {
                drop(fd);
                ::close(fd);
                continue;
            }
            const HeadState state = check_head(std::string_view(peeked.data(), size_t(got)), limits_);
            if (state == HeadState::partial) continue;
            drop(fd);
            if (state == HeadState::too_large) {
                refuse_large_head(fd);
                continue;
            }
            ++open_connections_;  // handed over: the worker counts it down when it closes
            workers->enqueue([this, fd] { process_and_close_socket(fd); });
        }
        const Clock::time_point now = Clock::now();
        for (auto it = waiting.begin(); it != waiting.end();) {
            if (it->second > now) {
                ++it;
                continue;
            }
            const int fd = it->first;
            ::epoll_ctl(events, EPOLL_CTL_DEL, fd, nullptr);
            it = waiting.erase(it);
            --open_connections_;
            refuse_slow_head(fd);
        }
    }
    for (const auto &[fd, deadline] : waiting) ::close(fd);
    open_connections_ -= waiting.size();
    ::close(events);
    workers->shutdown();
}

bool BoundedHttpServer::process_and_close_socket(socket_t sock) {
    std::string pending;
    for (std::size_t served = 0; serving_ && served < keep_alive_max_count_; ++served) {
        if (served > 0 && pending.empty() && !wait_for(sock, POLLIN, int(keep_alive_timeout_sec_ * 1000))) break;
        const ReadOutcome outcome = read_head(sock, pending, limits_);
        if (outcome != ReadOutcome::complete) {
            if (outcome == ReadOutcome::too_large) refuse_large_head(sock);
            else if (outcome == ReadOutcome::too_slow) refuse_slow_head(sock);
            else close_socket(sock);
            --open_connections_;
            return true;
        }
        drop_multi_range(pending);
        PrefetchedStream stream(sock, std::move(pending), read_timeout_sec_, read_timeout_usec_, write_timeout_sec_,
                                write_timeout_usec_);
        const bool last = served + 1 >= keep_alive_max_count_ || !serving_;
        bool closed = false;
        if (!process_request(stream, last, closed, nullptr) || closed || last || stream.answer_closes()) break;
        pending = stream.take_unread();
    }
    close_after_answer(sock);
    --open_connections_;
    return true;
}

}  // namespace velkor::server
