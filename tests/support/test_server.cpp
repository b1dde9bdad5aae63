/*
 * Runs an HTTP server on a background thread for client tests. One catch-all handler serves every
 * path for five methods. It records each request under a mutex, then answers with the response
 * stored for that exact method and path, or with a 404. Responses can be replaced at any time, and
 * the recorded requests are read back as copies.
 */
#include "support/test_server.h"

#include <stdexcept>

namespace velkor::test {

// With repeated headers of one name, this returns one of their values.
std::string RecordedRequest::header(const std::string &name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

bool RecordedRequest::has_header(const std::string &name) const { return headers.count(name) > 0; }

TestServer::TestServer(std::string host, int port) : host_(std::move(host)) {
    auto handler = [this](const httplib::Request &req, httplib::Response &res) { handle(req, res); };
    // The ".*" pattern routes every path to the same handler for each of the five methods.
    for (auto *method : {"GET", "POST", "PUT", "DELETE", "PATCH"}) {
        std::string m = method;
        if (m == "GET")
            server_.Get(".*", handler);
        else if (m == "POST")
            server_.Post(".*", handler);
        else if (m == "PUT")
            server_.Put(".*", handler);
        else if (m == "DELETE")
            server_.Delete(".*", handler);
        else
            server_.Patch(".*", handler);
    }
    // A fixed port that cannot be bound becomes -1, so both branches end in the check that
    // follows.
    if (port > 0)
        port_ = server_.bind_to_port(host_, port) ? port : -1;
    else
        port_ = server_.bind_to_any_port(host_);
    if (port_ <= 0) throw std::runtime_error("test server could not bind " + host_);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // A stop() before the listening loop has started would be lost and leave the thread running
    // for ever; return only once the server is serving.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestServer::~TestServer() { stop(); }

// The joinable check turns the destructor's own stop() into a plain server stop after an explicit
// one.
void TestServer::stop() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

std::string TestServer::base_url() const { return "http://" + host_ + ":" + std::to_string(port_); }

void TestServer::set(const std::string &method, const std::string &path, CannedResponse response) {
    std::lock_guard lock(mutex_);
    // Setting the same method and path again replaces the earlier response.
    routes_[{method, path}] = std::move(response);
}

void TestServer::set_json(const std::string &method, const std::string &path, const std::string &json, int status) {
    CannedResponse r;
    r.status = status;
    r.body = json;
    set(method, path, std::move(r));
}

// Returns a copy, so the handler thread can keep appending while the test reads it.
std::vector<RecordedRequest> TestServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<RecordedRequest> TestServer::requests_to(const std::string &path) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedRequest> out;
    for (const auto &r : requests_)
        if (r.path == path) out.push_back(r);
    return out;
}

// Matches the path exactly, without its query: "/a?x=1" counts under "/a".
size_t TestServer::count(const std::string &path) const { return requests_to(path).size(); }

void TestServer::clear_requests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

void TestServer::handle(const httplib::Request &req, httplib::Response &res) {
    RecordedRequest rec;
    rec.method = req.method;
    rec.path = req.path;
    auto q = req.target.find('?');
    // Everything after the first '?' is kept unparsed.
    if (q != std::string::npos) rec.query = req.target.substr(q + 1);
    for (const auto &[k, v] : req.headers) rec.headers.emplace(k, v);
    rec.body = req.body;
    CannedResponse canned;
    bool found = false;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(rec);
        auto it = routes_.find({req.method, req.path});
        if (it != routes_.end()) {
            canned = it->second;
            found = true;
        }
    }
    // Unmatched requests are still recorded before the 404 is sent.
    if (!found) {
        res.status = 404;
        return;
    }
    if (canned.delay.count() > 0) std::this_thread::sleep_for(canned.delay);
    res.status = canned.status;
    for (const auto &[k, v] : canned.headers) res.set_header(k, v);
    // An empty body sets no content at all, so content_type is then ignored.
    if (!canned.body.empty()) res.set_content(canned.body, canned.content_type);
}

}  // namespace velkor::test
