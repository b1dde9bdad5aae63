#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkor::server {

// Limits on a request head, checked as its bytes arrive.
struct HeadLimits {
    std::size_t max_head_bytes = 64 * 1024;  // request line and headers together
    std::size_t max_header_count = 100;
    std::uint64_t max_body_bytes = 8 * 1024 * 1024;
};

// The strict reader of request heads. It alone decides where a request ends: the head is read up
// to its blank line, every line must end in CR LF, header lines must be `name: value` with a token
// for a name and no space before the colon, lines folded onto the previous one are refused, and
// the body is exactly the one Content-Length given. Whatever it accepts it writes out again in
// one plain form, so the library that later routes the request cannot read it differently.
class RequestHead {
public:
    enum class State { partial, complete, refused };

    explicit RequestHead(const HeadLimits &limits) : limits_(limits) {}

    // Reads the head at the start of `data` (the connection's input so far); safe to call again
    // as more input arrives, it goes on from where it stopped.
    State feed(std::string_view data);

    State state() const { return state_; }
    // For a refused head: the status to answer (400, 411, 413 or 431) and its message.
    int refusal_status() const { return refusal_status_; }
    const std::string &refusal_message() const { return refusal_message_; }

    // For a complete head: its length in the input, the declared body length, the method, and
    // the head rewritten in its plain form (with the blank line).
    std::size_t head_length() const { return head_length_; }
    std::uint64_t body_length() const { return body_length_; }
    const std::string &method() const { return method_; }
    std::string canonical_head() const;
    // True when the client asked to be told to go on before sending its body.
    bool expects_continue() const { return expects_continue_; }
    // The value of a header (first of that name, compared without case), or empty.
    std::string header(std::string_view name) const;

private:
    State refuse(int status, const char *message);
    State take_request_line(std::string_view line);
    State take_header_line(std::string_view line);
    State finish();

    HeadLimits limits_;
    State state_ = State::partial;
    std::size_t scanned_ = 0;     // input looked at so far
    std::size_t line_start_ = 0;  // start of the line being read
    std::size_t skipped_ = 0;     // empty lines before the request line
    bool have_request_line_ = false;
    std::string method_, target_, version_;
    std::vector<std::pair<std::string, std::string>> headers_;
    std::size_t head_length_ = 0;
    std::uint64_t body_length_ = 0;
    bool expects_continue_ = false;
    int refusal_status_ = 0;
    std::string refusal_message_;
};

}  // namespace velkor::server
