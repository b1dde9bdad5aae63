#pragma once

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <QTemporaryDir>

#include <unistd.h>

#include <httplib.h>

#include "server/database_engines.h"
#include "server/velkor_server.h"
#include "velkor/core/base/json_io.h"

namespace velkor::test {

// The cluster tests/support/with-postgres started ("" when the tests run on SQLite).
inline std::string test_postgres_uri() {
    const char *uri = std::getenv("VELKOR_TEST_POSTGRES_URI");
    return uri ? uri : "";
}

// A new, empty PostgreSQL database on that cluster, as a connection URI; "" on SQLite.
inline std::string fresh_test_database() {
    std::string admin = test_postgres_uri();
    if (admin.empty()) return {};
    static std::atomic<int> made{0};
    std::string name = "velkor_test_" + std::to_string(::getpid()) + "_" + std::to_string(++made);
    server::open_postgresql(admin)->exec(("CREATE DATABASE " + name).c_str());
    return admin.substr(0, admin.rfind('/') + 1) + name;
}

// velkor-server in this process on an ephemeral 127.0.0.1 port, with a temporary data folder and
// the cheapest password hashing; on a fresh PostgreSQL database when the tests run on one.
class RunningServer {
public:
    explicit RunningServer(server::DataDocuments documents = {}, size_t max_image_bytes = 1024 * 1024,
                           const std::function<void(server::ServerSettings &)> &adjust = {}) {
        server::ServerSettings s;
        s.port = 0;
        s.data_dir = dir_.filePath(QStringLiteral("server")).toStdString();
        s.password_cost = server::PasswordCost::min;
        s.max_image_bytes = max_image_bytes;
        s.threads = 16;
        s.database = fresh_test_database();
        // Tests sign up and log in far more often than people; the tests of the budgets set them.
        s.limits.login_per_account.limit = s.limits.login_per_address.limit = 0;
        s.limits.registrations_per_address.limit = 0;
        s.limits.upload_quota_bytes = 0;
        for (server::AttemptBudget *write :
             {&s.limits.posts_per_account, &s.limits.posts_per_address, &s.limits.comments_per_account,
              &s.limits.comments_per_address, &s.limits.likes_per_account, &s.limits.likes_per_address,
              &s.limits.reports_per_account, &s.limits.reports_per_address})
            write->limit = 0;
        if (adjust) adjust(s);
        server_ = std::make_unique<server::VelkorServer>(s, std::move(documents));
        server_->bind();
        thread_ = std::thread([this] { server_->listen(); });
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!server_->running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ~RunningServer() {
        server_->stop();
        thread_.join();
    }

    std::string base_url() const { return server_->base_url(); }
    QString qbase_url() const { return QString::fromStdString(base_url()); }
    std::string data_dir() const { return dir_.filePath(QStringLiteral("server")).toStdString(); }
    server::VelkorServer &server() { return *server_; }

private:
    QTemporaryDir dir_;
    std::unique_ptr<server::VelkorServer> server_;
    std::thread thread_;
};

// A plain HTTP client for requests the program's client never makes.
struct RawAnswer {
    int status = 0;
    Json body;
    std::string text;
    std::string content_type;
};

inline RawAnswer raw_request(const std::string &base_url, const std::string &method, const std::string &path,
                             const std::string &body = {}, const std::string &token = {}) {
    httplib::Client client(base_url);
    client.set_read_timeout(10, 0);
    httplib::Headers headers;
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    httplib::Result result =
        method == "GET" ? client.Get(path, headers) : client.Post(path, headers, body, "application/json");
    RawAnswer answer;
    if (!result) return answer;
    answer.status = result->status;
    answer.text = result->body;
    answer.content_type = result->get_header_value("Content-Type");
    answer.body = Json::parse(result->body, nullptr, false);
    return answer;
}

inline std::string error_of(const RawAnswer &answer) {
    return answer.body.is_object() && answer.body.contains("error") && answer.body["error"].is_string()
               ? answer.body["error"].get<std::string>()
               : "<no error member: " + answer.text + ">";
}

}  // namespace velkor::test
