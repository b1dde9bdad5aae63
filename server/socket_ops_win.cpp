#include "server/socket_ops.h"

#include "server/bounded_http_server.h"

#include <windows.h>

#include <algorithm>
#include <climits>

namespace velkor::server {

namespace {

bool make_nonblocking(socket_t s) {
    u_long yes = 1;
    return ::ioctlsocket(s, FIONBIO, &yes) == 0;
}

int chunk(std::size_t size) { return int(std::min<std::size_t>(size, INT_MAX)); }

}  // namespace

void close_socket(socket_t s) { ::closesocket(s); }

int last_socket_error() { return ::WSAGetLastError(); }

bool would_block(int error) { return error == WSAEWOULDBLOCK; }

bool interrupted(int error) { return error == WSAEINTR; }

bool accept_aborted(int error) { return error == WSAEINTR || error == WSAECONNRESET || error == WSAECONNABORTED; }

bool out_of_descriptors(int error) { return error == WSAEMFILE || error == WSAENOBUFS; }

// Windows raises no signal on a closed peer, and the socket is already non-blocking.
std::ptrdiff_t receive_some(socket_t s, char *data, std::size_t size) { return ::recv(s, data, chunk(size), 0); }

std::ptrdiff_t send_some(socket_t s, const char *data, std::size_t size) { return ::send(s, data, chunk(size), 0); }

void shutdown_sending(socket_t s) { ::shutdown(s, SD_SEND); }

// A socket accepted from a listener made without handle inheritance is not inherited either.
socket_t accept_connection(socket_t listener, sockaddr_storage &address, socket_length &length) {
    const socket_t s = ::accept(listener, reinterpret_cast<sockaddr *>(&address), &length);
    if (s == INVALID_SOCKET) return s;
    if (!make_nonblocking(s)) {
        const int error = ::WSAGetLastError();
        ::closesocket(s);
        ::WSASetLastError(error);
        return INVALID_SOCKET;
    }
    return s;
}

// SO_REUSEADDR would let another program bind the same port and take connections on Windows;
// SO_EXCLUSIVEADDRUSE refuses that instead (the two exclude each other).
socket_t open_listening_socket(int family, int type, int protocol) {
    const socket_t s = ::WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) return s;
    BOOL yes = TRUE;
    if (::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&yes), sizeof yes) != 0 ||
        !make_nonblocking(s)) {
        ::closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

void release_freed_memory() { ::HeapCompact(::GetProcessHeap(), 0); }

// Windows sets no per-process limit on sockets: the connection cap alone applies.
std::size_t raise_descriptor_limit() { return std::size_t(1) << 20; }

}  // namespace velkor::server
