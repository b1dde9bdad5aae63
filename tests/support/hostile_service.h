/*
 * Serves a feed on loopback whose posts carry markup in their text and names and point at five
 * image paths that return a bomb, an endless-looking stream, HTML labelled as PNG, a cut-off file
 * and an overstated header. In benign mode the same paths return ordinary PNGs. The constructor
 * builds every body first, then registers the handlers and starts listening on a background
 * thread, and it returns only once the server is running. The destructor stops the server and
 * joins that thread. big_requests counts the fetches of /img/big.png.
 */
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <QString>

#include <httplib.h>

#include "support/hostile_images.h"
#include "velkor/core/base/json_io.h"

namespace velkor::test {

// 50 * 1024 * 1024 = 52428800 bytes, the declared length of the non-benign /img/big.png body.
inline constexpr size_t FIFTY_MB = 50u * 1024 * 1024;

// The hostile service: a feed whose images are served by content providers, so that the 50 MB
// body is produced while it is sent and the service itself holds almost nothing.
class HostileService {
public:
    // `benign` serves ordinary pictures at the same addresses (a baseline to compare with).
    explicit HostileService(bool benign = false) {
        // Both links aim at port 9 on loopback, so following either one gives no useful answer.
        const std::string markup =
            R"(<h1>大标题</h1><img src="http://127.0.0.1:9/tracker.png"><a href="http://127.0.0.1:9/">点我</a>)";
        Json posts = Json::array();
        int id = 1;
        // The five image posts get ids 1 to 5, the markup post 6 and the long post 7.
        for (const char *image : {"/img/bomb.png", "/img/big.png", "/img/junk.png", "/img/cut.png", "/img/claims.png"})
            posts.push_back({{"id", id++},
                             {"body", std::string("图片 ") + image},
                             {"image_url", image},
                             {"author", {{"nickname", "<b>坏人</b>"}}}});
        posts.push_back({{"id", id++}, {"body", markup}, {"author", {{"username", "<i>x</i>"}}}});
        // 1 << 20 gives a body of 1048576 characters.
        posts.push_back({{"id", id++}, {"body", std::string(1 << 20, 'w')}});
        feed_ = Json({{"posts", posts}}).dump();
        comments_ =
            Json({{"comments", {{{"id", 1}, {"body", markup}, {"author", {{"nickname", "<u>n</u>"}}}}}}}).dump();
        // The benign sizes differ from one path to the next, so each picture can be told apart.
        bomb_ = benign ? png_of(800, 400).toStdString() : png_bomb().toStdString();
        cut_ = benign ? png_of(600, 400).toStdString() : truncated(png_of(600, 400), 300).toStdString();
        claims_ = benign ? png_of(300, 600).toStdString() : png_claiming(30000, 30000).toStdString();
        junk_ = benign ? png_of(640, 480).toStdString() : std::string("<html><body>not a picture</body></html>");

        server_.Get("/api/v1/share/posts", [this](const httplib::Request &, httplib::Response &res) {
            res.set_content(feed_, "application/json");
        });
        server_.Get("/api/v1/comments", [this](const httplib::Request &, httplib::Response &res) {
            res.set_content(comments_, "application/json");
        });
        // The handlers keep pointers to the member strings, which already hold their final bodies;
        // the destructor joins the server thread before those strings are destroyed.
        for (auto [path, body] : {std::pair{"/img/bomb.png", &bomb_}, std::pair{"/img/cut.png", &cut_},
                                  std::pair{"/img/claims.png", &claims_}})
            server_.Get(path, [body](const httplib::Request &, httplib::Response &res) {
                res.set_content(*body, "image/png");
            });
        server_.Get("/img/junk.png",
                    [this](const httplib::Request &, httplib::Response &res) { res.set_content(junk_, "image/png"); });
        // benign is captured by value because the constructor's parameter is gone by the time a
        // request arrives.
        server_.Get("/img/big.png", [this, benign](const httplib::Request &, httplib::Response &res) {
            // Atomic because the server thread increments it while the test thread reads it.
            ++big_requests;
            if (benign) {
                res.set_content(claims_, "image/png");
                return;
            }
            // The provider is called again with a growing offset until the declared length is
            // sent, 64 KiB or less per call; returning the write result stops the transfer once
            // the client has gone.
            res.set_content_provider(FIFTY_MB, "image/png", [](size_t offset, size_t length, httplib::DataSink &sink) {
                // A picture's signature, then nothing a decoder can use.
                std::string chunk(std::min<size_t>(length, 64 * 1024), 'z');
                if (offset == 0) chunk.replace(0, 8, "\x89PNG\r\n\x1a\n", 8);
                return sink.write(chunk.data(), chunk.size());
            });
        });
        // Binding before the thread starts makes port_ known as soon as the constructor returns.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The stop must come first, because listen_after_bind blocks until it does and the join would
    // otherwise never return.
    ~HostileService() {
        server_.stop();
        thread_.join();
    }
    QString base_url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    std::atomic<int> big_requests{0};

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::string feed_, comments_, bomb_, cut_, claims_, junk_;
};

}  // namespace velkor::test
