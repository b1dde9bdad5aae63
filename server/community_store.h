#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "server/attempt_limits.h"
#include "server/community_limits.h"
#include "server/database.h"
#include "server/image_store.h"
#include "server/security.h"
#include "velkor/core/base/json_io.h"

namespace velkor::server {

// The signed-in user of a request.
struct Account {
    long long id = 0;
    std::string username;
    std::string nickname;
    long long created_at = 0;
};

// Accounts, tokens, posts, comments, likes and reports over the database. Every operation checks
// its inputs and refuses with an ApiError carrying the sentence the client shows; every write is
// one transaction.
class CommunityStore {
public:
    CommunityStore(Database &db, PasswordHasher &hasher, ImageStore &images, CommunityLimits limits = {},
                   TokenLifetimes lifetimes = {});

    // Accounts. register_user and login answer {"token", "user"}. `address` is the client's
    // address (client_address), which their attempt budgets count; past a budget they refuse
    // with 429 and the seconds to wait.
    Json register_user(const std::string &username, const std::string &password, const std::string &address = {});
    Json login(const std::string &username, const std::string &password, const std::string &address = {});
    void logout(const std::string &token);
    // The account a bearer token belongs to; nullopt for an unknown, revoked or expired token (an
    // expired one is deleted). A use is recorded, coarsely, for the idle lifetime.
    std::optional<Account> account_for_token(const std::string &token);

    // The writes below count against the author's and the address's hourly budgets; past one they
    // refuse with 429 and the seconds to wait.

    // Posts, newest first. `viewer` is 0 when nobody is signed in.
    Json list_posts(long long viewer, int limit);
    Json create_post(const Account &author, const std::string &body, const std::string &image_base64,
                     const std::string &address = {});
    Json toggle_post_like(const Account &user, long long post_id, const std::string &address = {});
    void report_post(const Account &user, long long post_id, const std::string &reason,
                     const std::string &address = {});

    // Comments of one target, oldest first, replies among them.
    Json list_comments(long long viewer, const std::string &target_type, const std::string &target_id);
    Json create_comment(const Account &author, const std::string &target_type, const std::string &target_id,
                        const std::string &body, std::optional<long long> parent_id, const std::string &address = {});
    Json toggle_comment_like(const Account &user, long long comment_id, const std::string &address = {});
    void report_comment(const Account &user, long long comment_id, const std::string &reason,
                        const std::string &address = {});

    // Likes and comment count of any target.
    Json content_summary(long long viewer, const std::string &target_type, const std::string &target_id);
    Json toggle_content_like(const Account &user, const std::string &target_type, const std::string &target_id,
                             const std::string &address = {});

    static Json user_json(const Account &account);

private:
    Json post_json(Connection &c, long long viewer, long long post_id);
    Json summary_json(Connection &c, long long viewer, const std::string &target_type, const std::string &target_id);
    void check_target(Connection &c, const std::string &target_type, const std::string &target_id);
    void check_upload_quota(Connection &c, const Account &author, size_t bytes);
    Json issue_token(const Account &account);
    void sweep_tokens(long long now);
    enum class Write { post, comment, like, report };
    void count_write(Write kind, const Account &user, const std::string &address);

    Database &db_;
    PasswordHasher &hasher_;
    ImageStore &images_;
    CommunityLimits limits_;
    TokenLifetimes lifetimes_;
    AttemptLimits attempts_;
    std::atomic<long long> next_token_sweep_{0};
};

// Limits of what the service accepts, in code points.
inline constexpr size_t MAX_USERNAME_LENGTH = 32;
inline constexpr size_t MIN_PASSWORD_LENGTH = 8;
inline constexpr size_t MAX_PASSWORD_LENGTH = 256;
inline constexpr size_t MAX_POST_LENGTH = 2000;
inline constexpr size_t MAX_COMMENT_LENGTH = 1000;
inline constexpr size_t MAX_REASON_LENGTH = 500;
inline constexpr size_t MAX_TARGET_TYPE_LENGTH = 32;
inline constexpr size_t MAX_TARGET_ID_LENGTH = 64;

// The text of a stored time, in the service's local time ("2026-05-01 12:30").
std::string display_time(long long unix_seconds);

}  // namespace velkor::server
