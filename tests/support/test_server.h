#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace velkor::test {

struct RecordedRequest {
    std::string method;
    std::string path;   // without the query
    std::string query;  // the raw query string, as sent
    std::multimap<std::string, std::string, httplib::detail::ci> headers;
    std::string body;

    std::string header(const std::string &name) const;
    bool has_header(const std::string &name) const;
};

struct CannedResponse {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::chrono::milliseconds delay{0};
    std::vector<std::pair<std::string, std::string>> headers;
};

// A canned answer with the given status and body.
inline CannedResponse reply(int status, std::string body, std::string content_type = "application/json") {
    CannedResponse response;
    response.status = status;
    response.body = std::move(body);
    response.content_type = std::move(content_type);
    return response;
}

// A real HTTP server on 127.0.0.1 (or another loopback address) with an ephemeral port (or the
// one given). It records every request and answers
// each (method, path) with its canned response (the last one set), else 404 with an empty body.
class TestServer {
public:
    explicit TestServer(std::string host = "127.0.0.1", int port = 0);
    ~TestServer();

    int port() const { return port_; }
    std::string base_url() const;  // "http://HOST:PORT"

    void set(const std::string &method, const std::string &path, CannedResponse response);
    void set_json(const std::string &method, const std::string &path, const std::string &json, int status = 200);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests_to(const std::string &path) const;
    size_t count(const std::string &path) const;
    void clear_requests();

    void stop();

private:
    void handle(const httplib::Request &req, httplib::Response &res);

    std::string host_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, CannedResponse> routes_;
    std::vector<RecordedRequest> requests_;
};

}  // namespace velkor::test
