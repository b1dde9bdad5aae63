#pragma once

// What the event loop waits on: which sockets are ready to read or write, level-triggered, and a
// signal other threads use to wake it. One form per system (epoll on Linux, WSAPoll on Windows).

#include <cstdint>
#include <memory>
#include <vector>

#include "server/socket_ops.h"

namespace velkor::server {

class EventPoller {
public:
    static constexpr std::uint32_t readable = 1;  // input, or the peer has closed its side
    static constexpr std::uint32_t writable = 2;

    struct Ready {
        socket_t socket;
        bool writable;  // else readable, closed or failed; the next call tells which
    };

    EventPoller();
    ~EventPoller();
    EventPoller(const EventPoller &) = delete;
    EventPoller &operator=(const EventPoller &) = delete;

    // `events` is a non-empty mix of readable and writable. A socket left out is not watched.
    void add(socket_t s, std::uint32_t events);
    void modify(socket_t s, std::uint32_t events);
    void remove(socket_t s);
    // Waits up to timeout_ms for ready sockets and replaces `ready` with them.
    void wait(std::vector<Ready> &ready, int timeout_ms);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Wakes the event loop from any thread; a wake that arrives before the loop waits is kept.
class WakeSignal {
public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal &) = delete;
    WakeSignal &operator=(const WakeSignal &) = delete;

    bool valid() const { return reader_ != INVALID_SOCKET; }
    // What the loop watches for readable.
    socket_t socket() const { return reader_; }
    void wake();
    // Takes the pending wakes, once the loop has seen the socket readable.
    void drain();

private:
    socket_t reader_ = INVALID_SOCKET;
    socket_t writer_ = INVALID_SOCKET;  // the same descriptor as reader_ for an eventfd
};

}  // namespace velkor::server
