/*
 * Implements the blocking community client. Every service call goes through _request, which joins
 * the locked base address and a path, attaches an optional JSON body and the bearer token, turns
 * transport errors and statuses of 400 and up into UserError, and parses the reply. The token and
 * the user object are kept under mutex_ and mirror the session file. load_session fills them at
 * construction, _store_login and validate_session rewrite the file, and clear_session empties both
 * and removes it. Each public operation picks one member of the parsed reply and hands it to the
 * record readers.
 */
#include "velkor/core/community/community_client.h"

#include <QFile>

#include "velkor/core/base/config.h"
#include "velkor/core/base/user_error.h"

namespace velkor {

namespace {

// Both values are percent-encoded before joining, so an id containing "&" or "=" cannot split the
// query. The result has no leading "?"; callers add it after the path.
QString query_of(const QString &target_type, const QString &target_id) {
    return QStringLiteral("target_type=") + QString::fromLatin1(percent_encode(target_type)) +
           QStringLiteral("&target_id=") + QString::fromLatin1(percent_encode(target_id));
}

// The message of a refused request: the service's "error", else its body, else the status.
QString error_message(const HttpResponse &response) {
    // Only an object reply with an "error" member gives that text. A reply that is not JSON, is
    // not an object or lacks "error" falls through to the raw body.
    if (auto parsed = parse_json(response.body); parsed && parsed->is_object()) {
        const Json *error = json_member(*parsed, "error");
        if (!json_is_absent(error)) return json_text(error);
    }
    QString body = QString::fromUtf8(response.body);
    if (!body.isEmpty()) return body;
    // For example, an empty reply with status 503 gives "请求失败：503".
    return QStringLiteral("请求失败：%1").arg(response.status);
}

// The member `key` of the response, or null when there is none.
const Json &member_or_null(const Json &response, const char *key) {
    // When the member exists, the result refers into `response`. Callers use it within the same
    // full expression, where the temporary reply from _request is still alive. The static null
    // outlives every caller.
    static const Json none;
    const Json *value = json_member(response, key);
    return value ? *value : none;
}

// The member `key` when it is an object, taken out of `response`; else an empty object.
Json take_object_member(Json &response, const char *key) {
    // The member is moved out, leaving a moved-from value in `response`; every caller discards
    // `response` afterwards.
    if (!response.is_object()) return Json::object();
    auto value = response.find(key);
    if (value == response.end() || !value->is_object()) return Json::object();
    return std::move(*value);
}

// Report answers are returned whole, but only as objects: an array, scalar or null answer becomes
// {}.
Json as_object(Json value) { return value.is_object() ? std::move(value) : Json::object(); }

}  // namespace

// No lock is taken here because the object is not yet shared. The session file is read at once, so
// signed_in() is meaningful right after construction.
CommunityClient::CommunityClient(const QString &base_url, const QString &session_path)
    : base_url_(strip_trailing_slashes(base_url.isEmpty() ? config().app_api_base : base_url)),
      session_path_(session_path.isEmpty() ? config().session_path : session_path),
      http_(HttpSessionOptions{.use_environment_proxy = false, .keep_cookies = true}) {
    load_session();
}

QString CommunityClient::base_url() const {
    std::lock_guard lock(mutex_);
    return base_url_;
}

void CommunityClient::set_base_url(const QString &base_url) {
    std::lock_guard lock(mutex_);
    base_url_ = strip_trailing_slashes(base_url);
}

QString CommunityClient::token() const {
    std::lock_guard lock(mutex_);
    return token_;
}

User CommunityClient::user() const {
    std::lock_guard lock(mutex_);
    return User::from_json(user_);
}

// The token is copied through token(), so the lock is held only for the copy and not while the
// header is built.
HttpHeaders CommunityClient::headers() const {
    QString held = token();
    if (held.isEmpty()) return {};
    return {{QByteArray("Authorization"), QByteArray("Bearer ") + held.toUtf8()}};
}

// The base address never ends in "/", so joining it with "/img/1.png" gives exactly one slash. A
// path without a leading slash is returned relative.
QString CommunityClient::absolute_url(const QString &url) const {
    if (url.startsWith(QStringLiteral("http://")) || url.startsWith(QStringLiteral("https://"))) return url;
    if (url.startsWith(u'/')) return base_url() + url;
    return url;
}

Json CommunityClient::_request(const char *method, const QString &path, const std::optional<Json> &body,
                               bool authenticate) {
    HttpRequest request;
    request.method = method;
    // The base address is read under the lock for each request, so set_base_url takes effect at
    // the next request. Paths must begin with "/".
    request.url = base_url() + path;
    request.timeout_ms = REQUEST_TIMEOUT_MS;
    if (body) {
        request.body = dump_json_line(*body);
        request.headers.emplace_back("Content-Type", "application/json");
    } else {
        // A bodiless POST carries no body and so no content type (libcurl would add a form type).
        request.headers.emplace_back("Content-Type", "");
    }
    // The token is copied once and reused for the 401 check below. This way the handler fires only
    // if the rejected token is still the current one, and a login that replaced it meanwhile is
    // not signed out.
    const QString held = authenticate ? token() : QString();
    if (!held.isEmpty()) request.headers.emplace_back("Authorization", QByteArray("Bearer ") + held.toUtf8());

    HttpResponse response;
    try {
        response = http_.perform(request);
    } catch (const HttpError &error) {
        throw UserError(network_failure_text(error, QStringLiteral("社区服务")));
    }
    // The comparison with token_ and the handler call happen under mutex_, so they cannot
    // interleave with _store_login or clear_session. Because std::mutex is not recursive, a
    // handler that calls any locking member of this client would deadlock.
    if (response.status == 401 && !held.isEmpty()) {
        std::lock_guard lock(mutex_);
        if (session_rejected_ && token_ == held) session_rejected_();
    }
    // A 401 still throws after the handler has run, so the caller sees the failure as well.
    if (response.status >= 400) throw UserError(error_message(response));
    QString why;
    std::optional<Json> document = parse_json(response.body, &why);
    if (!document) throw UserError(QStringLiteral("社区服务返回的内容不是有效的 JSON：%1").arg(why));
    return std::move(*document);
}

void CommunityClient::set_session_rejected_handler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    session_rejected_ = std::move(handler);
}

// Token and user are swapped in under one lock, so readers never see a new token with the old
// user. save_session runs outside the lock because it locks for its own snapshot and does file
// I/O. If it throws, the new login stays in memory for this run.
void CommunityClient::_store_login(Json response) {
    QString token = json_text(response, "token");
    Json user = take_object_member(response, "user");
    {
        std::lock_guard lock(mutex_);
        token_ = std::move(token);
        user_ = std::move(user);
    }
    save_session();
}

bool CommunityClient::validate_session() {
    // Without a token there is nothing to check, and no request is made.
    if (token().isEmpty()) return false;
    Json response;
    try {
        response = _request("GET", QStringLiteral("/api/v1/me"), std::nullopt, true);
    } catch (const std::exception &) {
        clear_session();
        return false;
    }
    // Only the user object is refreshed; the token kept is the one already held.
    Json user = take_object_member(response, "user");
    {
        std::lock_guard lock(mutex_);
        user_ = std::move(user);
    }
    try {
        save_session();
    } catch (const std::exception &) {
        // The service accepted the login; a file that cannot be rewritten keeps its previous,
        // still valid token, so the user stays signed in for this run.
    }
    return true;
}

// authenticate is false, so a stale token is never sent with a login or registration. Nothing in
// the client changes until accept_login.
Json CommunityClient::request_login(const QString &username, const QString &password, bool register_account) {
    Json body = {{"username", ustr(username)}, {"password", ustr(password)}};
    const QString path =
        register_account ? QStringLiteral("/api/v1/auth/register") : QStringLiteral("/api/v1/auth/login");
    return _request("POST", path, body, false);
}

void CommunityClient::accept_login(Json response) { _store_login(std::move(response)); }

void CommunityClient::login(const QString &username, const QString &password) {
    _store_login(request_login(username, password, false));
}

void CommunityClient::register_account(const QString &username, const QString &password) {
    _store_login(request_login(username, password, true));
}

void CommunityClient::logout() {
    // The token is sent so the service can end the sign-in. Without a token, no request is made.
    if (!token().isEmpty()) {
        try {
            _request("POST", QStringLiteral("/api/v1/auth/logout"), std::nullopt, true);
        } catch (const std::exception &) {
            // The local login is cleared whatever the service answers.
        }
    }
    clear_session();
}

PostList CommunityClient::list_share_posts() {
    // A reply without "posts" yields null, which posts_from_json reads as an empty list.
    return posts_from_json(
        member_or_null(_request("GET", QStringLiteral("/api/v1/share/posts"), std::nullopt, true), "posts"));
}

Post CommunityClient::create_share_post(const QString &body, const QString &image_base64, const QString &image_name) {
    Json payload = {{"body", ustr(body)}, {"image_base64", ustr(image_base64)}, {"image_name", ustr(image_name)}};
    return Post::from_json(
        member_or_null(_request("POST", QStringLiteral("/api/v1/share/posts"), payload, true), "post"));
}

ContentSummary CommunityClient::like_share_post(long long post_id) {
    return ContentSummary::from_json(
        _request("POST", QStringLiteral("/api/v1/share/posts/%1/like").arg(post_id), std::nullopt, true));
}

Json CommunityClient::report_share_post(long long post_id, const QString &reason) {
    Json payload = {{"reason", ustr(reason)}};
    return as_object(_request("POST", QStringLiteral("/api/v1/share/posts/%1/report").arg(post_id), payload, true));
}

CommentList CommunityClient::list_comments(const QString &target_type, const QString &target_id) {
    QString path = QStringLiteral("/api/v1/comments?") + query_of(target_type, target_id);
    return comments_from_json(member_or_null(_request("GET", path, std::nullopt, true), "comments"));
}

Comment CommunityClient::create_comment(const QString &target_type, const QString &target_id, const QString &body,
                                        std::optional<long long> parent_id) {
    Json payload = {{"target_type", ustr(target_type)}, {"target_id", ustr(target_id)}, {"body", ustr(body)}};
    // A parent id of 0 is treated like no parent: the comment is sent as top-level without a
    // parent_id member.
    if (parent_id && *parent_id != 0) payload["parent_id"] = *parent_id;
    return Comment::from_json(
        member_or_null(_request("POST", QStringLiteral("/api/v1/comments"), payload, true), "comment"));
}

ContentSummary CommunityClient::like_comment(long long comment_id) {
    return ContentSummary::from_json(
        _request("POST", QStringLiteral("/api/v1/comments/%1/like").arg(comment_id), std::nullopt, true));
}

Json CommunityClient::report_comment(long long comment_id, const QString &reason) {
    Json payload = {{"reason", ustr(reason)}};
    return as_object(_request("POST", QStringLiteral("/api/v1/comments/%1/report").arg(comment_id), payload, true));
}

ContentSummary CommunityClient::content_summary(const QString &target_type, const QString &target_id) {
    QString path = QStringLiteral("/api/v1/content/summary?") + query_of(target_type, target_id);
    return ContentSummary::from_json(_request("GET", path, std::nullopt, true));
}

ContentSummary CommunityClient::like_content(const QString &target_type, const QString &target_id) {
    Json payload = {{"target_type", ustr(target_type)}, {"target_id", ustr(target_id)}};
    return ContentSummary::from_json(_request("POST", QStringLiteral("/api/v1/content/like"), payload, true));
}

// A missing or unreadable file, or content that is not a JSON object, leaves the token empty and
// the user {}, which means signed out. File reading happens before the lock is taken.
void CommunityClient::load_session() {
    QString token;
    Json user = Json::object();
    if (auto bytes = read_file(session_path_, SMALL_FILE_LIMIT)) {
        if (auto parsed = parse_json(*bytes); parsed && parsed->is_object()) {
            token = json_text(*parsed, "token");
            user = take_object_member(*parsed, "user");
        }
    }
    std::lock_guard lock(mutex_);
    token_ = std::move(token);
    user_ = std::move(user);
}

// The document is copied under the lock and written outside it, so slow disk I/O never blocks
// requests reading the token.
void CommunityClient::save_session() {
    Json document;
    {
        std::lock_guard lock(mutex_);
        document = {{"token", ustr(token_)}, {"user", user_}};
    }
    write_file_in_place(session_path_, dump_json_line(document), true);
}

// Memory is cleared before the file is removed. A missing file makes QFile::remove return false,
// which is ignored.
void CommunityClient::clear_session() {
    {
        std::lock_guard lock(mutex_);
        token_.clear();
        user_ = Json::object();
    }
    QFile::remove(session_path_);
}

}  // namespace velkor
