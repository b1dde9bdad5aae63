#pragma once

// The few socket calls whose form differs between POSIX and Winsock, so the event loop reads the
// same on both: closing, reading and writing without blocking, the error of the last call and
// what it means, and giving freed memory back to the system.

#include <cstddef>
#include <cstdint>

#include <httplib.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace velkor::server {

#ifdef _WIN32
using socket_length = int;
#else
using socket_length = socklen_t;
#endif

void close_socket(socket_t s);
// The error code of the last failed socket call on this thread.
int last_socket_error();
bool would_block(int error);
bool interrupted(int error);  // retry the call at once
// A connection that was already gone when it was accepted: take the next one.
bool accept_aborted(int error);
// Out of descriptors or buffers: accepting waits for a moment.
bool out_of_descriptors(int error);

// recv and send on a non-blocking socket; no signal on a closed peer. The result is as recv's.
std::ptrdiff_t receive_some(socket_t s, char *data, std::size_t size);
std::ptrdiff_t send_some(socket_t s, const char *data, std::size_t size);
void shutdown_sending(socket_t s);

// A new connection from the listener, non-blocking and not inherited by child processes.
socket_t accept_connection(socket_t listener, sockaddr_storage &address, socket_length &length);
// A non-blocking, non-inherited stream socket that only this process may bind its address with.
socket_t open_listening_socket(int family, int type, int protocol);

// Gives memory freed by large buffers back to the system, where the allocator can.
void release_freed_memory();

}  // namespace velkor::server
