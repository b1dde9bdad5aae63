#pragma once

// A raw TCP client for the service's tests: it sends exactly the bytes it is given.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace velkor::test {

// One TCP connection that sends exactly the bytes it is given.
class RawConnection {
public:
    // Connects to 127.0.0.1:`port` from `from` (another loopback address plays another peer).
    // A receive buffer (bytes) other than the default makes a peer that reads nothing hold its
    // answer in the service sooner.
    explicit RawConnection(int port, const char *from = "127.0.0.1", int receive_buffer = 0)
        : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        if (receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        sockaddr_in source{};
        source.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &source.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr *>(&source), sizeof source);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    ~RawConnection() { ::close(fd_); }
    bool connected() const { return connected_; }
    // True when the service has closed the connection (and sent nothing more) within the time.
    bool closed_by_peer(int timeout_ms = 3000) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) <= 0) return false;
        char c;
        return ::recv(fd_, &c, 1, 0) <= 0;
    }

    // Closes the sending side only: the service sees the end of the request stream.
    void shutdown_sending() { ::shutdown(fd_, SHUT_WR); }

    bool send(const std::string &bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += size_t(n);
        }
        return true;
    }
    // Reads one answer (head and its Content-Length body); empty when none arrives in time.
    std::string answer(int timeout_ms = 3000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            const size_t head_end = buffer_.find("\r\n\r\n");
            if (head_end != std::string::npos) {
                size_t length = 0;
                const size_t at = buffer_.find("Content-Length: ");
                if (at != std::string::npos && at < head_end) length = std::stoul(buffer_.substr(at + 16));
                if (buffer_.size() >= head_end + 4 + length) {
                    std::string one = buffer_.substr(0, head_end + 4 + length);
                    buffer_.erase(0, one.size());
                    return one;
                }
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) return {};
            char chunk[4096];
            ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) return {};
            buffer_.append(chunk, size_t(n));
        }
    }

private:
    int fd_;
    bool connected_ = false;
    std::string buffer_;
};

inline int status_of(const std::string &answer) { return answer.size() > 12 ? std::atoi(answer.c_str() + 9) : 0; }

inline int port_of(const std::string &base_url) { return std::stoi(base_url.substr(base_url.rfind(':') + 1)); }

}  // namespace velkor::test
