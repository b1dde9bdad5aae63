/*
 * Reads an HTTP/1.x request head as it arrives and decides whether to accept it. The caller calls
 * feed again each time the input grows; scanned_ and line_start_ carry the position from one call
 * to the next. Each finished line goes first to take_request_line and then to take_header_line.
 * The blank line hands control to finish, which checks the framing headers. refuse records a
 * status and message, and the refused state then sticks for every later call. Once a head is
 * complete, canonical_head writes out the accepted head again in one fixed form.
 */
#include "server/request_head.h"

#include <strings.h>

#include <algorithm>

namespace velkor::server {

namespace {

// The HTTP token characters. OR-ing with 0x20 turns an upper-case letter into lower case, so one
// range check covers both cases.
bool is_token_char(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    switch (c) {
        case '!':
        case '#':
        case '$':
        case '%':
        case '&':
        case '\'':
        case '*':
        case '+':
        case '-':
        case '.':
        case '^':
        case '_':
        case '`':
        case '|':
        case '~': return true;
        default: return false;
    }
}

bool is_token(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return is_token_char((unsigned char)c); });
}

// Visible characters, space, tab and bytes of UTF-8 text; no other control characters.
bool is_field_value(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char ch) {
        const auto c = (unsigned char)ch;
        return c == '\t' || (c >= 0x20 && c != 0x7F);
    });
}

// Compares ASCII text without regard to case. The sizes are checked first, so strncasecmp never
// reads past the shorter name.
bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool carries_body(const std::string &method) {
    return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

}  // namespace

RequestHead::State RequestHead::refuse(int status, const char *message) {
    refusal_status_ = status;
    refusal_message_ = message;
    return state_ = State::refused;
}

// `data` must always be the whole input from its first byte, since scanned_ and line_start_ index
// into it. Scanning stops at max_head_bytes. With a 65536 limit and 70000 bytes that hold no blank
// line, the loop ends at 65536 and the head is refused with 431.
RequestHead::State RequestHead::feed(std::string_view data) {
    if (state_ != State::partial) return state_;
    const std::size_t end = std::min(data.size(), limits_.max_head_bytes);
    for (; scanned_ < end; ++scanned_) {
        const char c = data[scanned_];
        if (c == '\r') {
            // A carriage return only ever ends a line.
            if (scanned_ + 1 < data.size() && data[scanned_ + 1] != '\n') return refuse(400, "请求格式不正确");
            continue;
        }
        if (c != '\n') continue;
        // An LF must come right after a CR. scanned_ == line_start_ means the LF opened the line
        // with no CR before it.
        if (scanned_ == line_start_ || data[scanned_ - 1] != '\r') return refuse(400, "请求格式不正确");
        // The line leaves out both its CR and its LF.
        const std::string_view line = data.substr(line_start_, scanned_ - 1 - line_start_);
        line_start_ = scanned_ + 1;
        State s;
        if (!have_request_line_) {
            if (line.empty()) {
                // Empty lines before a request (left over after a body) are passed over.
                if (++skipped_ > 4) return refuse(400, "请求格式不正确");
                continue;
            }
            s = take_request_line(line);
        } else if (line.empty()) {
            // head_length_ counts up to and including the final LF, and so does scanned_ after the
            // increment.
            head_length_ = scanned_ + 1;
            ++scanned_;
            return finish();
        } else {
            s = take_header_line(line);
        }
        if (s == State::refused) return s;
    }
    if (data.size() >= limits_.max_head_bytes) return refuse(431, "请求头太大");
    return state_;
}

RequestHead::State RequestHead::take_request_line(std::string_view line) {
    // The method ends at the first space and the version starts after the last one. For "GET /a
    // HTTP/1.1", first=3 and last=6, which gives "GET", "/a" and "HTTP/1.1". A line with a single
    // space has first == last and is refused.
    const std::size_t first = line.find(' ');
    const std::size_t last = line.rfind(' ');
    if (first == std::string_view::npos || first == last) return refuse(400, "请求格式不正确");
    method_ = std::string(line.substr(0, first));
    target_ = std::string(line.substr(first + 1, last - first - 1));
    version_ = std::string(line.substr(last + 1));
    if (!is_token(method_) || target_.empty() || target_.find(' ') != std::string::npos || !is_field_value(target_) ||
        target_.find('\t') != std::string::npos)
        return refuse(400, "请求格式不正确");
    if (version_ != "HTTP/1.1" && version_ != "HTTP/1.0") return refuse(400, "请求格式不正确");
    have_request_line_ = true;
    return state_;
}

RequestHead::State RequestHead::take_header_line(std::string_view line) {
    // A line that starts with white space continues the previous one: an old form that lets two
    // readers see different headers.
    if (line.front() == ' ' || line.front() == '\t') return refuse(400, "请求格式不正确");
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return refuse(400, "请求格式不正确");
    const std::string_view name = line.substr(0, colon);
    // Only the value is trimmed. A space before the colon stays in the name, and is_token then
    // refuses it.
    const std::string_view value = trimmed(line.substr(colon + 1));
    if (!is_token(name) || !is_field_value(value)) return refuse(400, "请求格式不正确");
    if (headers_.size() >= limits_.max_header_count) return refuse(431, "请求头太大");
    headers_.emplace_back(std::string(name), std::string(value));
    return state_;
}

RequestHead::State RequestHead::finish() {
    // Any Transfer-Encoding header ends the check. Content-Length and Host may each appear at most
    // once, and Expect may only be 100-continue.
    int lengths = 0, hosts = 0;
    std::string_view length;
    for (const auto &[name, value] : headers_) {
        if (same_name(name, "Content-Length")) {
            ++lengths;
            length = value;
        } else if (same_name(name, "Host")) {
            ++hosts;
        } else if (same_name(name, "Transfer-Encoding")) {
            // A body without a length cannot be bounded before it is read.
            return refuse(411, "请求内容必须声明长度");
        } else if (same_name(name, "Expect")) {
            if (!same_name(value, "100-continue")) return refuse(400, "请求格式不正确");
            expects_continue_ = true;
        }
    }
    if (lengths > 1 || hosts > 1) return refuse(400, "请求格式不正确");
    if (lengths == 1) {
        // Digits only, and few enough that the number cannot wrap.
        if (length.empty() || length.size() > 18 ||
            !std::all_of(length.begin(), length.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return refuse(400, "请求格式不正确");
        body_length_ = std::stoull(std::string(length));
    } else if (carries_body(method_)) {
        return refuse(411, "请求内容必须声明长度");
    }
    if (body_length_ > 0 && !carries_body(method_)) return refuse(400, "请求格式不正确");
    if (body_length_ > limits_.max_body_bytes) return refuse(413, "请求内容太大");
    if (!carries_body(method_)) expects_continue_ = false;
    return state_ = State::complete;
}

// Rebuilds the head with one ": " between name and value and CR LF after each line. Header order
// and the case of names are kept.
std::string RequestHead::canonical_head() const {
    std::string out = method_ + ' ' + target_ + ' ' + version_ + "\r\n";
    for (const auto &[name, value] : headers_) {
        // Answered here already.
        if (same_name(name, "Expect")) continue;
        // Each range would be another copy of the answer: such a request gets the whole answer once.
        if (same_name(name, "Range") && value.find(',') != std::string::npos) continue;
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    }
    out += "\r\n";
    return out;
}

std::string RequestHead::header(std::string_view name) const {
    // A linear scan that returns the first header whose name matches.
    for (const auto &[n, value] : headers_)
        if (same_name(n, name)) return value;
    return {};
}

}  // namespace velkor::server
