#pragma once

#include <functional>
#include <mutex>
#include <optional>

#include <QString>

#include "velkor/core/base/http_client.h"
#include "velkor/core/base/json_io.h"
#include "velkor/core/community/community_records.h"

namespace velkor {

// The one client of the community service's JSON interface under "/api/v1/": accounts, share
// posts, comments, likes, reports and content summaries. It keeps the login in session.json so the
// next start can skip the login dialog.
//
// Every operation blocks. Failures throw UserError carrying a ready message: the service's "error"
// text, its body text, "请求失败：" plus the status, or the HTTP client's / JSON parser's message.
// The interface thread alone signs in and out; background tasks may call the content operations
// concurrently, and the token is read under a lock for each request.
class CommunityClient {
public:
    static constexpr int REQUEST_TIMEOUT_MS = 20000;

    // Empty arguments take the configured service address and login file. Reads session.json.
    explicit CommunityClient(const QString &base_url = {}, const QString &session_path = {});
    CommunityClient(const CommunityClient &) = delete;
    CommunityClient &operator=(const CommunityClient &) = delete;

    QString base_url() const;
    // Moves the client to another service (the login dialog's service choice); trailing "/" removed.
    void set_base_url(const QString &base_url);
    const QString &session_path() const { return session_path_; }
    QString token() const;
    User user() const;  // empty when signed out
    bool signed_in() const { return !token().isEmpty(); }

    // Accounts.
    bool validate_session();
    void login(const QString &username, const QString &password);
    void register_account(const QString &username, const QString &password);
    // The two halves of login() and register_account(), for a dialog that waits off the interface
    // thread: the request (any thread; changes nothing) and keeping its answer (interface thread).
    Json request_login(const QString &username, const QString &password, bool register_account);
    void accept_login(Json response);
    void logout();

    // Share posts. A report answers with the service's whole answer, which the program does not read.
    PostList list_share_posts();
    Post create_share_post(const QString &body, const QString &image_base64 = {}, const QString &image_name = {});
    ContentSummary like_share_post(long long post_id);
    Json report_share_post(long long post_id, const QString &reason = {});

    // Comments; a reply passes its parent comment's id.
    CommentList list_comments(const QString &target_type, const QString &target_id);
    Comment create_comment(const QString &target_type, const QString &target_id, const QString &body,
                           std::optional<long long> parent_id = std::nullopt);
    ContentSummary like_comment(long long comment_id);
    Json report_comment(long long comment_id, const QString &reason = {});

    // Likes of any content ("comp", "share_post").
    ContentSummary content_summary(const QString &target_type, const QString &target_id);
    ContentSummary like_content(const QString &target_type, const QString &target_id);

    // The Authorization header while a token is held, else nothing.
    HttpHeaders headers() const;
    // "http://..." and "https://..." unchanged; "/path" prefixed with the base address; else unchanged.
    QString absolute_url(const QString &url) const;

    void load_session();   // never throws; a bad or missing file means signed out
    void save_session();   // throws UserError with the system's message
    void clear_session();  // empties token and user and deletes the file

    // Called on the requesting thread, under the client's lock (it must only post work to
    // another thread), when the service answers a request that carried the token with 401: the
    // sign-in has ended (it expired or was revoked). The interface signs the user out. An empty
    // handler removes it.
    void set_session_rejected_handler(std::function<void()> handler);

private:
    // The one request routine: base address + path, optional JSON body, bearer header on request.
    Json _request(const char *method, const QString &path, const std::optional<Json> &body, bool authenticate);
    void _store_login(Json response);

    QString base_url_;
    QString session_path_;
    HttpSession http_;
    mutable std::mutex mutex_;  // guards base_url_, token_ and user_
    QString token_;
    Json user_ = Json::object();  // as the service gave it, for session.json
    std::function<void()> session_rejected_;
};

}  // namespace velkor
