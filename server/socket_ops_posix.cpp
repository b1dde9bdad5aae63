/*
 * POSIX forms of the socket helpers. Errors come from errno. Sockets are created non-blocking and
 * close-on-exec by the same call that makes them, with SOCK_NONBLOCK and SOCK_CLOEXEC. Freed
 * memory goes back through glibc's malloc_trim, and raise_descriptor_limit lifts the soft limit on
 * open files.
 */
#include "server/socket_ops.h"

#include "server/bounded_http_server.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace velkor::server {

void close_socket(socket_t s) { ::close(s); }

int last_socket_error() { return errno; }

bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

bool interrupted(int error) { return error == EINTR; }

bool accept_aborted(int error) { return error == EINTR || error == ECONNABORTED; }

bool out_of_descriptors(int error) { return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM; }

std::ptrdiff_t receive_some(socket_t s, char *data, std::size_t size) { return ::recv(s, data, size, 0); }

std::ptrdiff_t send_some(socket_t s, const char *data, std::size_t size) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of SIGPIPE;
    // MSG_DONTWAIT keeps this one call from blocking.
    return ::send(s, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
}

void shutdown_sending(socket_t s) { ::shutdown(s, SHUT_WR); }

socket_t accept_connection(socket_t listener, sockaddr_storage &address, socket_length &length) {
    // accept4 sets both flags as it accepts, so no child started meanwhile inherits the
    // descriptor.
    return ::accept4(listener, reinterpret_cast<sockaddr *>(&address), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
}

socket_t open_listening_socket(int family, int type, int protocol) {
    const socket_t s = ::socket(family, type | SOCK_CLOEXEC | SOCK_NONBLOCK, protocol);
    if (s < 0) return INVALID_SOCKET;
    int yes = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    return s;
}

void release_freed_memory() { ::malloc_trim(0); }

// Raises the soft limit on open files to the hard limit and returns the soft limit that holds
// afterwards: 1024 when the limits cannot be read, the old soft limit when raising fails, and
// 1,048,576 for an unlimited one.
std::size_t raise_descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? std::size_t(1) << 20 : std::size_t(limit.rlim_cur);
}

}  // namespace velkor::server
