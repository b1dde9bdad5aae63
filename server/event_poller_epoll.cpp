/*
 * The Linux form of EventPoller and WakeSignal. Sockets sit in an epoll interest list keyed by
 * their descriptor, and an eventfd counter is the wake signal.
 */
#include "server/event_poller.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace velkor::server {

namespace {

constexpr int MAX_EVENTS = 128;

std::uint32_t epoll_events(std::uint32_t events) {
    std::uint32_t out = 0;
    // EPOLLRDHUP makes a peer's half-close count as readable.
    if (events & EventPoller::readable) out |= EPOLLIN | EPOLLRDHUP;
    if (events & EventPoller::writable) out |= EPOLLOUT;
    return out;
}

}  // namespace

struct EventPoller::State {
    int epoll = -1;
    // Up to 128 events are taken per wait. Because watching is level-triggered, any further ready
    // sockets show up on the next call.
    epoll_event ready[MAX_EVENTS];
};

EventPoller::EventPoller() : state_(std::make_unique<State>()) { state_->epoll = ::epoll_create1(EPOLL_CLOEXEC); }

EventPoller::~EventPoller() {
    if (state_->epoll >= 0) ::close(state_->epoll);
}

static void control(int epoll, int op, socket_t s, std::uint32_t events) {
    epoll_event e{};
    e.events = epoll_events(events);
    // The descriptor is stored so that wait can report which socket is ready.
    e.data.fd = s;
    ::epoll_ctl(epoll, op, s, &e);
}

void EventPoller::add(socket_t s, std::uint32_t events) { control(state_->epoll, EPOLL_CTL_ADD, s, events); }

void EventPoller::modify(socket_t s, std::uint32_t events) { control(state_->epoll, EPOLL_CTL_MOD, s, events); }

void EventPoller::remove(socket_t s) { control(state_->epoll, EPOLL_CTL_DEL, s, 0); }

void EventPoller::wait(std::vector<Ready> &ready, int timeout_ms) {
    ready.clear();
    // On timeout or error n is 0 or -1, so the loop adds nothing and ready stays empty.
    const int n = ::epoll_wait(state_->epoll, state_->ready, MAX_EVENTS, timeout_ms);
    // Only EPOLLOUT sets writable; input, hang-up and error all report as not writable.
    for (int i = 0; i < n; ++i) ready.push_back({state_->ready[i].data.fd, (state_->ready[i].events & EPOLLOUT) != 0});
}

WakeSignal::WakeSignal() {
    reader_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // One descriptor serves both ends, so the destructor closes it once.
    writer_ = reader_;
}

WakeSignal::~WakeSignal() {
    if (reader_ >= 0) ::close(reader_);
}

void WakeSignal::wake() {
    if (writer_ < 0) return;
    const std::uint64_t one = 1;
    // Adds 1 to the counter. A wake before wait leaves it nonzero, so the descriptor stays
    // readable.
    [[maybe_unused]] ssize_t n = ::write(writer_, &one, sizeof one);
}

void WakeSignal::drain() {
    std::uint64_t count;
    // Without EFD_SEMAPHORE one read returns the whole count and resets it to zero, taking every
    // pending wake at once.
    [[maybe_unused]] ssize_t r = ::read(reader_, &count, sizeof count);
}

}  // namespace velkor::server
