#include "server/event_poller.h"

#include <windows.h>

#include <unordered_map>

namespace velkor::server {

namespace {

SHORT poll_events(std::uint32_t events) {
    SHORT out = 0;
    if (events & EventPoller::readable) out |= POLLRDNORM;
    if (events & EventPoller::writable) out |= POLLWRNORM;
    return out;
}

}  // namespace

// The watched sockets as WSAPoll takes them, with each one's place in the array. A socket that
// asks for nothing is left out rather than kept with no events: WSAPoll reports a closed peer
// (POLLHUP) even then, which would wake the loop again and again for a connection that waits.
struct EventPoller::State {
    std::vector<WSAPOLLFD> watched;
    std::unordered_map<socket_t, std::size_t> index;
};

EventPoller::EventPoller() : state_(std::make_unique<State>()) {}

EventPoller::~EventPoller() = default;

void EventPoller::add(socket_t s, std::uint32_t events) {
    if (state_->index.count(s)) return modify(s, events);
    state_->index[s] = state_->watched.size();
    WSAPOLLFD entry{};
    entry.fd = s;
    entry.events = poll_events(events);
    state_->watched.push_back(entry);
}

void EventPoller::modify(socket_t s, std::uint32_t events) {
    auto it = state_->index.find(s);
    if (it == state_->index.end()) return add(s, events);
    state_->watched[it->second].events = poll_events(events);
}

void EventPoller::remove(socket_t s) {
    auto it = state_->index.find(s);
    if (it == state_->index.end()) return;
    const std::size_t at = it->second;
    state_->index.erase(it);
    if (at + 1 != state_->watched.size()) {
        state_->watched[at] = state_->watched.back();
        state_->index[state_->watched[at].fd] = at;
    }
    state_->watched.pop_back();
}

// WSAPoll reports POLLHUP once the peer has closed its side, while the socket can still send: a
// socket that waits to write is then reported writable, and the failing send tells whether the
// connection is gone. A peer that sends its request and shuts down its side so still gets the
// answer.
void EventPoller::wait(std::vector<Ready> &ready, int timeout_ms) {
    ready.clear();
    if (state_->watched.empty()) {
        ::Sleep(DWORD(timeout_ms));
        return;
    }
    const int n = ::WSAPoll(state_->watched.data(), ULONG(state_->watched.size()), timeout_ms);
    if (n <= 0) return;
    for (const WSAPOLLFD &entry : state_->watched) {
        if (entry.revents == 0) continue;
        const bool failed = entry.revents & (POLLERR | POLLNVAL);
        const bool writable =
            (entry.revents & POLLWRNORM) || ((entry.revents & POLLHUP) && (entry.events & POLLWRNORM) && !failed);
        ready.push_back({entry.fd, writable});
    }
}

// A loopback socket pair stands in for Linux's eventfd. The accepted end must be the one this
// process connected, not another local program that raced to the temporary port.
WakeSignal::WakeSignal() {
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
    const socket_t listener = open_listening_socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socket_length length = sizeof address;
    u_long blocking = 0;
    ::ioctlsocket(listener, FIONBIO, &blocking);
    const bool listening = ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                           ::listen(listener, 1) == 0 &&
                           ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) == 0;
    socket_t writer = listening
                          ? ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT)
                          : INVALID_SOCKET;
    socket_t reader = INVALID_SOCKET;
    if (writer != INVALID_SOCKET && ::connect(writer, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
        sockaddr_in mine{}, peer{};
        socket_length mine_length = sizeof mine, peer_length = sizeof peer;
        reader = ::accept(listener, reinterpret_cast<sockaddr *>(&peer), &peer_length);
        const bool same = reader != INVALID_SOCKET &&
                          ::getsockname(writer, reinterpret_cast<sockaddr *>(&mine), &mine_length) == 0 &&
                          peer.sin_port == mine.sin_port && peer.sin_addr.s_addr == mine.sin_addr.s_addr;
        u_long yes = 1;
        if (!same || ::ioctlsocket(reader, FIONBIO, &yes) != 0 || ::ioctlsocket(writer, FIONBIO, &yes) != 0) {
            if (reader != INVALID_SOCKET) ::closesocket(reader);
            reader = INVALID_SOCKET;
        }
    }
    ::closesocket(listener);
    if (reader == INVALID_SOCKET) {
        if (writer != INVALID_SOCKET) ::closesocket(writer);
        return;
    }
    BOOL yes = TRUE;
    ::setsockopt(writer, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&yes), sizeof yes);
    reader_ = reader;
    writer_ = writer;
}

WakeSignal::~WakeSignal() {
    if (reader_ != INVALID_SOCKET) ::closesocket(reader_);
    if (writer_ != INVALID_SOCKET) ::closesocket(writer_);
    ::WSACleanup();
}

// A full buffer (WSAEWOULDBLOCK) already means a wake is pending.
void WakeSignal::wake() {
    if (writer_ == INVALID_SOCKET) return;
    const char one = 1;
    ::send(writer_, &one, 1, 0);
}

void WakeSignal::drain() {
    char bytes[256];
    while (::recv(reader_, bytes, sizeof bytes, 0) > 0) {}
}

}  // namespace velkor::server
