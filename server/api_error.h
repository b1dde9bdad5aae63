#pragma once

#include <stdexcept>
#include <string>

namespace velkor::server {

// A refusal answered to the client: an HTTP status and a Chinese sentence the program shows as
// it stands.
class ApiError : public std::runtime_error {
public:
    ApiError(int status, const std::string &message, long long retry_after_seconds = 0)
        : std::runtime_error(message), status_(status), retry_after_(retry_after_seconds) {}
    int status() const noexcept { return status_; }
    // Seconds after which the same request may succeed (the Retry-After header); 0 for none.
    long long retry_after() const noexcept { return retry_after_; }

private:
    int status_;
    long long retry_after_;
};

inline ApiError bad_request(const std::string &message) { return ApiError(400, message); }
inline ApiError not_found(const std::string &message) { return ApiError(404, message); }

}  // namespace velkor::server
