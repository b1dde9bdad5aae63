#pragma once

#include <stdexcept>
#include <string>

namespace velkor::server {

// A refusal answered to the client: an HTTP status and a Chinese sentence the program shows as
// it stands.
class ApiError : public std::runtime_error {
public:
    ApiError(int status, const std::string &message) : std::runtime_error(message), status_(status) {}
    int status() const noexcept { return status_; }

private:
    int status_;
};

inline ApiError bad_request(const std::string &message) { return ApiError(400, message); }
inline ApiError not_found(const std::string &message) { return ApiError(404, message); }

}  // namespace velkor::server
