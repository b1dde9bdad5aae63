/*
 * Serves the community API, uploaded images and data documents over one bounded HTTP server. The
 * constructor builds the parts in dependency order: the data folder, then the database, the
 * password hasher, the image store (inside a PostgreSQL database, otherwise in a folder) and the
 * community store, then the HTTP limits, handlers and routes. Each API route is wrapped by
 * guarded, which turns thrown errors into JSON answers. Requests are tied to accounts by reading
 * the Authorization bearer token and looking it up in the store. After construction, call bind()
 * and then listen(); stop() or the destructor ends serving.
 */
#include "server/velkor_server.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <stdexcept>

#include <QDir>
#include <QString>

#include "server/api_error.h"
#include "server/client_address.h"
#include "server/request_guard.h"
#include "server/request_json.h"
#include "server/sample_pictures.h"

namespace velkor::server {

namespace {

// The most posts the public listing asks the store for in one answer.
constexpr int MAX_LISTED_POSTS = 100;

using Handler = std::function<void(const httplib::Request &, httplib::Response &)>;

// Used twice: as the least number of seconds between two "writes refused" log lines, and as the
// Retry-After value sent with each 503.
constexpr int UNAVAILABLE_RETRY_SECONDS = 10;

// While the database takes no writes every write fails the same way: logged once in a while.
void log_unavailable(const DatabaseUnavailable &error) {
    // Steady-clock seconds of the last logged refusal, starting at 0. It is a static atomic
    // because every request thread shares it.
    static std::atomic<long long> last{0};
    const long long now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    long long seen = last.load();
    // Only one thread wins the exchange for each interval. For example, with last at 100 and two
    // threads both reading now = 112, one swaps in 112 and logs; the other's exchange fails
    // because last is no longer 100, so it stays silent.
    if (now - seen >= UNAVAILABLE_RETRY_SECONDS && last.compare_exchange_strong(seen, now))
        std::fprintf(stderr, "velkor-server: writes refused: %s\n", error.what());
}

// Turns refusals into their JSON answer and any other failure into a plain 500; the failure's own
// text (which may name SQL or files) goes to the log only.
Handler guarded(Handler handler) {
    // The handler is moved into the closure, so each route owns its own copy.
    return [handler = std::move(handler)](const httplib::Request &request, httplib::Response &response) {
        try {
            handler(request, response);
        } catch (const ApiError &error) {
            // ApiError carries its own status and a message meant for the user, so both are sent
            // as they are. Retry-After is added only for a positive value.
            send_error(response, error.status(), error.what());
            if (error.retry_after() > 0) response.set_header("Retry-After", std::to_string(error.retry_after()));
        } catch (const DatabaseUnavailable &error) {
            // Logging is throttled, but every request still gets its own 503 with the fixed retry
            // hint.
            log_unavailable(error);
            send_error(response, 503, "服务器暂时无法保存，请稍后再试");
            response.set_header("Retry-After", std::to_string(UNAVAILABLE_RETRY_SECONDS));
        } catch (const std::exception &error) {
            // Only method and path are logged with the error text, and the client gets a generic
            // message instead of that text.
            std::fprintf(stderr, "velkor-server: %s %s failed: %s\n", request.method.c_str(), request.path.c_str(),
                         error.what());
            send_error(response, 500, "服务器出错了，请稍后再试");
        }
    };
}

// Used by the HTTP error and exception handlers. Statuses not listed fall back by class: 503 gives
// the generic server message, and 409 gives the plain "request failed" text.
std::string status_message(int status) {
    switch (status) {
        case 400: return "请求格式不正确";
        case 404: return "请求的地址不存在";
        case 405: return "不支持这种请求方式";
        case 413: return "请求内容太大";
        case 408: return "请求超时，请重试";
        case 414: return "请求地址太长";
        case 416: return "请求的范围无效";
        case 429: return "请求太频繁，请稍后再试";
        case 431: return "请求头太大";
        default: return status >= 500 ? "服务器出错了，请稍后再试" : "请求失败";
    }
}

bool is_loopback(const std::string &host) {
    return host == "127.0.0.1" || host == "::1" || host == "localhost" || host.rfind("127.", 0) == 0;
}

// A published folder wins over the analysis pair. Giving only one of analysis_path and static_path
// throws. Giving neither yields empty documents, which the /data route reports as "not yet
// published".
DataDocuments documents_for(const ServerSettings &s) {
    if (!s.published_dir.empty()) return DataDocuments::from_published_dir(s.published_dir);
    if (!s.analysis_path.empty() || !s.static_path.empty()) {
        if (s.analysis_path.empty() || s.static_path.empty())
            throw std::runtime_error("publishing needs both an analysis file and a static definitions file");
        return DataDocuments::from_analysis(s.analysis_path, s.static_path);
    }
    return {};
}

}  // namespace

// Returns nullopt only when the header is absent. A header shorter than seven characters, or one
// whose scheme is not "bearer " in any letter case, yields an empty string; callers treat that the
// same as no token. For example, "BEARER  abc " gives "abc" and "Basic xyz" gives "".
std::optional<std::string> bearer_token(const httplib::Request &request) {
    if (!request.has_header("Authorization")) return std::nullopt;
    std::string value = request.get_header_value("Authorization");
    if (value.size() < 7) return std::string();
    std::string scheme = value.substr(0, 7);
    for (auto &c : scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "bearer ") return std::string();
    std::string token = value.substr(7);
    while (!token.empty() && token.front() == ' ') token.erase(token.begin());
    while (!token.empty() && token.back() == ' ') token.pop_back();
    return token;
}

// Documents are loaded before the delegated constructor runs, so a bad document setting throws
// before the data folder or database is touched.
VelkorServer::VelkorServer(const ServerSettings &settings) : VelkorServer(settings, documents_for(settings)) {}

VelkorServer::VelkorServer(const ServerSettings &settings, DataDocuments documents)
    : settings_(settings), documents_(std::move(documents)) {
    QDir data(QString::fromStdString(settings_.data_dir));
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(data.absolutePath()))
        throw std::runtime_error("cannot create the data folder " + settings_.data_dir);
    // When the settings give no database URL, the default is the file velkor.db inside the data
    // folder.
    DatabaseLocation location =
        parse_database_url(settings_.database, data.filePath(QStringLiteral("velkor.db")).toStdString());
    db_ = std::make_unique<Database>(location);
    hasher_ = std::make_unique<PasswordHasher>(settings_.password_cost);
    // On a database that several instances share, the images live in it too.
    if (location.engine == Engine::postgresql)
        images_ = std::make_unique<ImageStore>(*db_, settings_.max_image_bytes);
    else
        images_ = std::make_unique<ImageStore>(data.filePath(QStringLiteral("images")).toStdString(),
                                               settings_.max_image_bytes);
    // Uploads a crash cut short leave temporary files and pictures without a post behind.
    if (const size_t removed = images_->sweep_leftovers(*db_))
        std::fprintf(stderr, "velkor-server: removed %zu pictures of interrupted uploads\n", removed);
    // The store keeps references to the database, hasher and image store. Those members are
    // declared before store_, so they are destroyed after it.
    store_ = std::make_unique<CommunityStore>(*db_, *hasher_, *images_, settings_.limits, settings_.tokens);

    // The thread count is captured by value so the queue factory does not depend on this.
    int threads = settings_.threads;
    http_.new_task_queue = [threads] { return new httplib::ThreadPool(size_t(threads)); };
    // Bodies larger than max_body_bytes() are refused before any route sees them.
    http_.set_payload_max_length(max_body_bytes());
    http_.set_keep_alive_max_count(1000);
    // The limits are set on the server's own object through this reference, so they must be in
    // place before bind() and listen().
    RequestHeadLimits &limits = http_.limits();
    limits.head_timeout_ms = settings_.head_timeout_ms;
    limits.body_timeout_ms = settings_.body_timeout_ms;
    limits.max_connections = settings_.max_connections;
    limits.max_connections_per_address = settings_.max_connections_per_address;
    // A trusted proxy is every client's peer: nginx limits each client, the cap would limit them all.
    limits.uncapped_peers = settings_.trusted_proxies;
    // One address never holds every request thread, so others are served while it floods.
    limits.max_running_per_address =
        size_t(settings_.threads_per_address > 0 ? settings_.threads_per_address : std::max(1, threads / 2));
    // Runs before any route is matched.
    http_.set_pre_routing_handler(refuse_unbounded_request);
    http_.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request &, httplib::Response &response) {
            // Only empty bodies are filled. A route's own JSON error, such as a 404 from
            // not_found, is kept, while the server's own errors, such as an unknown path, get the
            // matching text from status_message.
            if (response.body.empty()) send_error(response, response.status, status_message(response.status));
            return httplib::Server::HandlerResponse::Handled;
        }));
    // Catches what guarded lets through, such as a thrown value not derived from std::exception.
    // The client gets a 500, and nothing is logged here.
    http_.set_exception_handler([](const httplib::Request &, httplib::Response &response, const std::exception_ptr &) {
        send_error(response, 500, status_message(500));
    });
    if (settings_.access_log) {
        // Method, path and status only: queries and headers (with the bearer token) are not logged.
        http_.set_logger([](const httplib::Request &request, const httplib::Response &response) {
            std::fprintf(stderr, "velkor-server: %s %s %d\n", request.method.c_str(), request.path.c_str(),
                         response.status);
        });
    }
    install_routes();
}

// Serving stops before any member is destroyed, so no request thread is still using the store
// while it goes away.
VelkorServer::~VelkorServer() { stop(); }

// Base64 turns each 3 bytes into 4 characters. For example, 3,000,000 image bytes give 4,000,000
// plus 65,536, which is 4,065,536. The division floors, and the 64 KiB margin also covers the up
// to two leftover bytes that this drops.
size_t VelkorServer::max_body_bytes() const { return settings_.max_image_bytes / 3 * 4 + 64 * 1024; }

int VelkorServer::bind() {
    if (!is_loopback(settings_.host))
        std::fprintf(stderr, "velkor-server: listening on %s, reachable beyond this machine over plain HTTP\n",
                     settings_.host.c_str());
    port_ = http_.bind_and_listen(settings_.host, settings_.port);
    // A failed bind leaves port() at 0 rather than negative before the throw.
    if (port_ < 0) port_ = 0;
    if (port_ <= 0)
        throw std::runtime_error("cannot listen on " + settings_.host + ":" + std::to_string(settings_.port));
    return port_;
}

// Blocks the calling thread until stop() is called.
void VelkorServer::listen() { http_.serve(); }

void VelkorServer::stop() { http_.stop_serving(); }

std::string VelkorServer::base_url() const {
    bool v6 = settings_.host.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + settings_.host + "]" : settings_.host) + ":" + std::to_string(port_);
}

// A missing or empty token never reaches the store. A token the store does not know also gives
// nullopt, not an error.
std::optional<Account> VelkorServer::optional_account(const httplib::Request &request) {
    auto token = bearer_token(request);
    if (!token || token->empty()) return std::nullopt;
    return store_->account_for_token(*token);
}

Account VelkorServer::required_account(const httplib::Request &request) {
    auto token = bearer_token(request);
    // The two 401 messages tell "never logged in" apart from "token no longer valid".
    if (!token || token->empty()) throw ApiError(401, "请先登录");
    auto account = store_->account_for_token(*token);
    if (!account) throw ApiError(401, "登录已失效，请重新登录");
    return *account;
}

std::string VelkorServer::address_of(const httplib::Request &request) const {
    // The peer address, the X-Real-IP header and the trusted proxy list are all handed to
    // client_address, which picks the address to count under.
    return client_address(request.remote_addr, request.get_header_value("X-Real-IP"), settings_.trusted_proxies);
}

void VelkorServer::install_routes() {
    // Reading routes get viewer id 0 for anonymous requests and for unknown tokens, so a stale
    // token never makes them fail.
    auto viewer = [this](const httplib::Request &request) {
        auto account = optional_account(request);
        return account ? account->id : 0LL;
    };

    // --- accounts ---
    http_.Post("/api/v1/auth/register", guarded([this](const auto &req, auto &res) {
                   Json body = body_object(req);
                   send_json(res, 200,
                             store_->register_user(required_text(body, "username"), required_text(body, "password"),
                                                   address_of(req)));
               }));
    http_.Post(
        "/api/v1/auth/login", guarded([this](const auto &req, auto &res) {
            Json body = body_object(req);
            send_json(res, 200,
                      store_->login(required_text(body, "username"), required_text(body, "password"), address_of(req)));
        }));
    http_.Post("/api/v1/auth/logout", guarded([this](const auto &req, auto &res) {
                   required_account(req);
                   // The dereference is sound because required_account has already thrown unless
                   // the token is present and non-empty.
                   store_->logout(*bearer_token(req));
                   send_json(res, 200, Json{{"ok", true}});
               }));
    http_.Get("/api/v1/me", guarded([this](const auto &req, auto &res) {
                  send_json(res, 200, Json{{"user", CommunityStore::user_json(required_account(req))}});
              }));

    // --- posts ---
    http_.Get("/api/v1/share/posts", guarded([this, viewer](const auto &req, auto &res) {
                  send_json(res, 200, store_->list_posts(viewer(req), MAX_LISTED_POSTS));
              }));
    http_.Post("/api/v1/share/posts", guarded([this](const auto &req, auto &res) {
                   Account user = required_account(req);
                   Json body = body_object(req);
                   // Both fields are optional here and default to empty. Whether a post may be
                   // empty is left to create_post.
                   std::string text = text_member(body, "body").value_or("");
                   std::string image = text_member(body, "image_base64").value_or("");
                   text_member(body, "image_name");  // the client's file name is checked for type, not used
                   send_json(res, 200, store_->create_post(user, text, image, address_of(req)));
               }));
    http_.Post(R"(/api/v1/share/posts/([^/]+)/like)", guarded([this](const auto &req, auto &res) {
                   Account user = required_account(req);
                   // The path segment is matched loosely by the route pattern, and path_id
                   // converts it, given the message for a missing post.
                   send_json(res, 200,
                             store_->toggle_post_like(user, path_id(req.matches[1], "分享不存在"), address_of(req)));
               }));
    http_.Post(R"(/api/v1/share/posts/([^/]+)/report)", guarded([this](const auto &req, auto &res) {
                   Account user = required_account(req);
                   // The id is parsed before the body, so a bad id is reported even when the body
                   // is also malformed.
                   long long id = path_id(req.matches[1], "分享不存在");
                   Json body = body_object(req);
                   store_->report_post(user, id, text_member(body, "reason").value_or(""), address_of(req));
                   send_json(res, 200, Json{{"ok", true}, {"post_id", id}});
               }));
    http_.Get(R"(/api/v1/share/images/([^/]+))", guarded([this](const auto &req, auto &res) {
                  // Images are served without any login. The name comes straight from the path and
                  // is looked up by the image store.
                  auto image = images_->load(req.matches[1]);
                  if (!image) throw not_found("图片不存在");
                  // A one-year, immutable cache (31536000 seconds); nosniff makes browsers keep
                  // the stored content type.
                  res.set_header("Cache-Control", "public, max-age=31536000, immutable");
                  res.set_header("X-Content-Type-Options", "nosniff");
                  res.set_content(std::move(image->bytes), image->content_type.c_str());
              }));

    // --- comments ---
    http_.Get("/api/v1/comments", guarded([this, viewer](const auto &req, auto &res) {
                  send_json(res, 200,
                            store_->list_comments(viewer(req), required_query(req, "target_type"),
                                                  required_query(req, "target_id")));
              }));
    http_.Post("/api/v1/comments", guarded([this](const auto &req, auto &res) {
                   Account user = required_account(req);
                   Json body = body_object(req);
                   std::optional<long long> parent;
                   // An absent or null parent_id, and also 0, means a top-level comment. A
                   // non-integer gives 400. An unsigned value above LLONG_MAX (such as
                   // 18446744073709551615) gives 400 before get<long long> could misread it. A
                   // negative value gives 404.
                   if (auto it = body.find("parent_id"); it != body.end() && !it->is_null()) {
                       if (!it->is_number_integer()) throw bad_request("字段 parent_id 必须是整数");
                       if (it->is_number_unsigned() && it->get<unsigned long long>() > (unsigned long long)LLONG_MAX)
                           throw bad_request("字段 parent_id 超出范围");
                       long long id = it->get<long long>();
                       if (id < 0) throw not_found("回复的评论不存在");
                       if (id > 0) parent = id;
                   }
                   send_json(res, 200,
                             store_->create_comment(user, required_text(body, "target_type"),
                                                    required_id_text(body, "target_id"), required_text(body, "body"),
                                                    parent, address_of(req)));
               }));
    http_.Post(R"(/api/v1/comments/([^/]+)/like)", guarded([this](const auto &req, auto &res) {
                   Account user = required_account(req);
                   send_json(res, 200,
                             store_->toggle_comment_like(user, path_id(req.matches[1], "评论不存在"), address_of(req)));
               }));
    http_.Post(R"(/api/v1/comments/([^/]+)/report)", guarded([this](const auto &req, auto &res) {
                   Account user = required_account(req);
                   long long id = path_id(req.matches[1], "评论不存在");
                   Json body = body_object(req);
                   store_->report_comment(user, id, text_member(body, "reason").value_or(""), address_of(req));
                   send_json(res, 200, Json{{"ok", true}, {"comment_id", id}});
               }));

    // --- any content ---
    http_.Get("/api/v1/content/summary", guarded([this, viewer](const auto &req, auto &res) {
                  send_json(res, 200,
                            store_->content_summary(viewer(req), required_query(req, "target_type"),
                                                    required_query(req, "target_id")));
              }));
    http_.Post("/api/v1/content/like", guarded([this](const auto &req, auto &res) {
                   Account user = required_account(req);
                   Json body = body_object(req);
                   send_json(res, 200,
                             store_->toggle_content_like(user, required_text(body, "target_type"),
                                                         required_id_text(body, "target_id"), address_of(req)));
               }));

    // --- data documents ---
    http_.Get(R"(/data/([a-z]+\.json))", guarded([this](const auto &req, auto &res) {
                  // The route pattern admits only lowercase letters before .json, so no path
                  // separator or dot can reach find. A null pointer means no document has that
                  // name.
                  const std::string *document = documents_.find(req.matches[1]);
                  if (!document) throw not_found(documents_.empty() ? "数据还没有发布" : "数据文件不存在");
                  // no-cache makes clients revalidate, since published documents can change while
                  // the server runs.
                  res.set_header("Cache-Control", "no-cache");
                  res.set_content(*document, "application/json; charset=utf-8");
              }));

    // The sample picture route exists only when a pictures folder is configured.
    if (!settings_.pictures_dir.empty()) install_sample_picture_route(http_, settings_.pictures_dir);
}

}  // namespace velkor::server
