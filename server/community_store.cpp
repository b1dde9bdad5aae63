/*
 * Keeps the community's data in the database: accounts with password login and bearer tokens,
 * share posts with optional images, comments on comps and posts, likes and reports. Public methods
 * first check their input, then charge rate budgets through the attempt counter, then do their
 * database work in one read or write transaction, so that an existence check and the change it
 * guards run together. Tokens are written to the tokens table by digest. Expired tokens are swept
 * as a side effect of issuing and looking up tokens, at most once per interval, gated by an atomic
 * next-sweep time.
 */
#include "server/community_store.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <ctime>
#include <regex>

#include "server/api_error.h"
#include "server/request_json.h"
#include "server/user_names.h"

namespace velkor::server {

namespace {

// These are the values of the target_type columns; SHARE_POST must equal the literal 'share_post'
// that POST_COLUMNS matches in its subqueries.
constexpr const char *SHARE_POST = "share_post";
constexpr const char *COMP = "comp";
// A post's stored image file name is appended to this to form its image_url.
constexpr const char *IMAGE_URL_PREFIX = "/api/v1/share/images/";

// All stored times and lifetime comparisons use whole seconds since the epoch.
long long now() { return static_cast<long long>(std::time(nullptr)); }

// Strips ASCII whitespace at both ends only; all-blank text gives an empty string, which is how
// required texts are tested.
std::string trimmed(const std::string &text) {
    const char *blank = " \t\r\n\f\v";
    size_t first = text.find_first_not_of(blank);
    if (first == std::string::npos) return {};
    size_t last = text.find_last_not_of(blank);
    return text.substr(first, last - first + 1);
}

// Throws bad_request at the first rule broken. Lengths are counted in UTF-8 characters, not bytes,
// so a three-byte CJK character counts as one. The name is expected already trimmed and normalized
// by the caller.
void check_credentials(const std::string &username, const std::string &password) {
    if (username.empty()) throw bad_request("用户名不能为空");
    if (utf8_length(username) > MAX_USERNAME_LENGTH)
        throw bad_request("用户名最长 " + std::to_string(MAX_USERNAME_LENGTH) + " 个字符");
    if (has_control_characters(username, false)) throw bad_request("用户名不能包含控制字符");
    if (has_invisible_characters(username)) throw bad_request("用户名不能包含不可见字符或文字方向控制字符");
    if (is_deceptive_name(username)) throw bad_request("用户名不能混用容易混淆的文字");
    if (utf8_length(password) < MIN_PASSWORD_LENGTH)
        throw bad_request("密码至少需要 " + std::to_string(MIN_PASSWORD_LENGTH) + " 位");
    if (utf8_length(password) > MAX_PASSWORD_LENGTH)
        throw bad_request("密码最长 " + std::to_string(MAX_PASSWORD_LENGTH) + " 位");
}

// Post, comment and report texts: no control characters except line breaks and tabs.
std::string checked_text(const std::string &text, size_t max_length, const char *too_long, bool required,
                         const char *empty) {
    // Emptiness is judged on the trimmed text, but the length limit and the returned value use the
    // text as given, so surrounding blanks are kept and count towards the limit.
    if (required && trimmed(text).empty()) throw bad_request(empty);
    if (utf8_length(text) > max_length) throw bad_request(too_long + std::to_string(max_length) + " 个字符");
    if (has_control_characters(text, true)) throw bad_request("内容不能包含控制字符");
    return text;
}

// Reads id, username, nickname and created_at from first_column onwards; every query passed here
// must select them in that order.
Account account_from(Statement &row, int first_column) {
    return Account{row.int_at(first_column), row.text_at(first_column + 1), row.text_at(first_column + 2),
                   row.int_at(first_column + 3)};
}

// Runs an "INSERT ... RETURNING id" to completion and gives the new row's id.
long long inserted_id(Statement &insert) {
    // The RETURNING row is read first; run() then finishes the statement so the insert is complete
    // before the id is used.
    if (!insert.step()) throw DatabaseError("an insert returned no id");
    long long id = insert.int_at(0);
    insert.run();
    return id;
}

// A whole number in the decimal form the program writes (no sign but a minus, no leading zeros),
// within 64 bits.
bool is_decimal_integer(const std::string &text) {
    long long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars refuses a leading '+', the end check refuses trailing text such as "12a", and the
    // round trip refuses other spellings: "007" parses as 7, which prints as "7". Values beyond 64
    // bits fail with result_out_of_range.
    return error == std::errc() && end == text.data() + text.size() && std::to_string(value) == text;
}

// Minutes to wait, rounded up, for a refusal's sentence.
std::string minutes_text(long long seconds) { return std::to_string(std::max(1LL, (seconds + 59) / 60)); }

// Gives the first column of the first row, or 0 when the query yields no row.
long long count_of(Statement &statement) { return statement.step() ? statement.int_at(0) : 0; }

// The sentence of a refused post or comment id, checked inside the caller's transaction.
void require_post(Connection &c, long long post_id) {
    auto row = c.prepare("SELECT 1 FROM posts WHERE id = ?1");
    row.bind(1, post_id);
    if (!row.step()) throw not_found("分享不存在");
}

}  // namespace

// Formats in the server's local time zone, to the minute; the 32-byte buffer is ample for this
// 16-character format.
std::string display_time(long long unix_seconds) {
    std::time_t t = static_cast<std::time_t>(unix_seconds);
    std::tm local{};
#ifdef _WIN32
    // localtime_s and localtime_r fill the caller's struct instead of the shared buffer
    // std::localtime uses, so concurrent requests do not overwrite each other's result.
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

// limits and lifetimes are taken by value; attempts_ keeps its counts in the same database.
CommunityStore::CommunityStore(Database &db, PasswordHasher &hasher, ImageStore &images, CommunityLimits limits,
                               TokenLifetimes lifetimes)
    : db_(db), hasher_(hasher), images_(images), limits_(limits), lifetimes_(lifetimes), attempts_(db) {}

// created_at goes out as display text, not as seconds.
Json CommunityStore::user_json(const Account &a) {
    return Json{
        {"id", a.id}, {"username", a.username}, {"nickname", a.nickname}, {"created_at", display_time(a.created_at)}};
}

// --- accounts ---

namespace {

// A token's last use is written at most this often (or a tenth of the idle lifetime, when that
// is shorter), so that reading with a token is not a write every time.
constexpr long long TOKEN_TOUCH_SECONDS = 3600;
// Least number of seconds between two token sweeps.
constexpr long long TOKEN_SWEEP_INTERVAL_SECONDS = 600;

}  // namespace

// The new token and, beyond the account's cap, its oldest others are replaced in one
// transaction, so that the account never holds more than the cap.
Json CommunityStore::issue_token(const Account &account) {
    // Only the digest is stored; the plain token appears once, in the returned JSON, and cannot be
    // read back from the table.
    std::string token = new_token();
    const std::string digest = token_digest(token);
    const long long issued = now();
    // issued_us orders tokens issued within the same second, which created_at alone would tie, so
    // the cap below drops the oldest ones.
    const long long issued_us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    db_.write(Isolation::read_committed, [&](Connection &c) {
        c.prepare(
             "INSERT INTO tokens (token_hash, user_id, created_at, last_used_at, issued_us) VALUES (?1, ?2, ?3, ?3, "
             "?4)")
            .bind(1, digest)
            .bind(2, account.id)
            .bind(3, issued)
            .bind(4, issued_us)
            .run();
        // Keeps the max_per_account - 1 newest other tokens plus the new one. With a cap of 20 and
        // 20 tokens held, 21 rows exist after the insert, the subquery keeps 19 others and one is
        // deleted; a cap of 1 gives LIMIT 0 and keeps only the new token.
        if (lifetimes_.max_per_account > 0)
            c.prepare(
                 "DELETE FROM tokens WHERE user_id = ?1 AND token_hash <> ?2 AND token_hash NOT IN ("
                 "SELECT token_hash FROM tokens WHERE user_id = ?1 AND token_hash <> ?2 "
                 "ORDER BY issued_us DESC LIMIT ?3)")
                .bind(1, account.id)
                .bind(2, digest)
                .bind(3, (long long)lifetimes_.max_per_account - 1)
                .run();
    });
    // Runs after the write above has finished, in its own transaction.
    sweep_tokens(issued);
    return Json{{"token", token}, {"user", user_json(account)}};
}

// Tokens past either lifetime are deleted now and then, also those nobody presents again.
void CommunityStore::sweep_tokens(long long at) {
    long long due = next_token_sweep_.load();
    // Only the caller whose compare-exchange moves the due time forward sweeps; a caller before
    // the due time, or one that loses the race, returns at once.
    if (at < due || !next_token_sweep_.compare_exchange_strong(due, at + TOKEN_SWEEP_INTERVAL_SECONDS)) return;
    // A switched-off bound becomes LLONG_MIN, so its comparison matches no row. With a 30-day idle
    // bound at time T, tokens last used before T - 2592000 are deleted.
    const long long made_before = lifetimes_.lifetime_seconds > 0 ? at - lifetimes_.lifetime_seconds : LLONG_MIN;
    const long long used_before = lifetimes_.idle_seconds > 0 ? at - lifetimes_.idle_seconds : LLONG_MIN;
    db_.write(Isolation::read_committed, [&](Connection &c) {
        // Strict < here: a token exactly at its bound is left by the sweep, and account_for_token
        // refuses it with <= when it is presented.
        c.prepare("DELETE FROM tokens WHERE created_at < ?1 OR last_used_at < ?2")
            .bind(1, made_before)
            .bind(2, used_before)
            .run();
    });
}

Json CommunityStore::register_user(const std::string &raw_username, const std::string &password,
                                   const std::string &address) {
    // Trimmed and normalized before any check, so the stored name, its key and its skeleton all
    // come from the same form.
    std::string username = normalized_username(trimmed(raw_username));
    check_credentials(username, password);
    // Counted before the slow hash, also when the name turns out to be taken.
    if (long long wait =
            attempts_.take({{"register_address", address, limits_.registrations_per_address}}, attempts_.now()))
        throw ApiError(429, "注册次数太多，请 " + minutes_text(wait) + " 分钟后再试", wait);
    // The key matches names that differ only in case or form, the skeleton names that are too
    // alike; both lookups run in the same write transaction as the insert.
    const std::string key = username_key(username);
    const std::string skeleton = username_skeleton(username);
    // Hashing is slow: it runs before the write lock is taken.
    std::string hash = hasher_.hash(password);
    Account account = db_.write([&](Connection &c) {
        auto existing = c.prepare("SELECT 1 FROM users WHERE name_key = ?1");
        existing.bind(1, key);
        // A taken key is reported before the looser skeleton comparison.
        if (existing.step()) throw ApiError(409, "用户名已被注册");
        auto alike = c.prepare("SELECT 1 FROM users WHERE name_skeleton = ?1");
        alike.bind(1, skeleton);
        if (alike.step()) throw ApiError(409, "用户名和已有的用户名太像，请换一个");
        long long created = now();
        auto insert = c.prepare(
            "INSERT INTO users (username, name_key, name_skeleton, nickname, password_hash, created_at) "
            "VALUES (?1, ?2, ?3, ?1, ?4, ?5) RETURNING id");
        insert.bind(1, username).bind(2, key).bind(3, skeleton).bind(4, hash).bind(5, created);
        return Account{inserted_id(insert), username, username, created};
    });
    // A successful registration signs the user in at once.
    return issue_token(account);
}

Json CommunityStore::login(const std::string &raw_username, const std::string &password, const std::string &address) {
    // Normalized the same way as at registration, so the key matches the stored name_key.
    std::string username = normalized_username(trimmed(raw_username));
    // The account is counted by its name key whether or not it exists, so that the answer tells
    // nothing about which names are taken; as a digest, so that mistyped passwords in the name
    // field are not kept. A refused attempt costs no hash.
    const AttemptSubject account_subject{"login_account", token_digest(username_key(username)),
                                         limits_.login_per_account};
    const AttemptSubject address_subject{"login_address", address, limits_.login_per_address};
    // Both budgets are charged in one call; a non-zero result is the seconds to wait, which also
    // goes into the error's last argument.
    if (long long wait = attempts_.take({account_subject, address_subject}, attempts_.now()))
        throw ApiError(429, "登录尝试次数太多，请 " + minutes_text(wait) + " 分钟后再试", wait);
    struct Stored {
        Account account;
        std::string hash;
    };
    // The name as stored first; else the one account whose name differs only in case or form
    // (accounts made before names were compared so may share a key: then only the exact name).
    auto stored = db_.read([&](Connection &c) -> std::optional<Stored> {
        auto exact =
            c.prepare("SELECT id, username, nickname, created_at, password_hash FROM users WHERE username = ?1");
        exact.bind(1, username);
        if (exact.step()) return Stored{account_from(exact, 0), exact.text_at(4)};
        auto alike = c.prepare(
            "SELECT id, username, nickname, created_at, password_hash FROM users "
            "WHERE name_key = ?1 LIMIT 2");
        alike.bind(1, username_key(username));
        if (!alike.step()) return std::nullopt;
        Stored found{account_from(alike, 0), alike.text_at(4)};
        // A second row means the key is shared; no account is chosen and login fails as for an
        // unknown name.
        if (alike.step()) return std::nullopt;
        return found;
    });
    // Unknown name and wrong password give the same 401 text, so the reply does not tell whether
    // the name exists.
    if (!stored) {
        hasher_.verify_nothing(password);
        throw ApiError(401, "用户名或密码错误");
    }
    if (!hasher_.verify(stored->hash, password)) throw ApiError(401, "用户名或密码错误");
    // Only a correct password reaches here: the account's count is cleared, while the address
    // subject gets give_back instead of clear, since many players may share one address.
    attempts_.clear(account_subject);
    attempts_.give_back(address_subject);
    return issue_token(stored->account);
}

// Deleting an unknown or already removed token changes no row and is not an error.
void CommunityStore::logout(const std::string &token) {
    db_.write(Isolation::read_committed, [&](Connection &c) {
        c.prepare("DELETE FROM tokens WHERE token_hash = ?1").bind(1, token_digest(token)).run();
    });
}

std::optional<Account> CommunityStore::account_for_token(const std::string &token) {
    struct Found {
        Account account;
        long long created_at, last_used_at;
    };
    const std::string digest = token_digest(token);
    const long long at = now();
    auto found = db_.read([&](Connection &c) -> std::optional<Found> {
        auto row = c.prepare(
            "SELECT u.id, u.username, u.nickname, u.created_at, t.created_at, t.last_used_at "
            "FROM tokens t JOIN users u ON u.id = t.user_id WHERE t.token_hash = ?1");
        row.bind(1, digest);
        if (!row.step()) return std::nullopt;
        return Found{account_from(row, 0), row.int_at(4), row.int_at(5)};
    });
    // Sweeps also when the token was not found, so lookups alone keep the table trimmed.
    sweep_tokens(at);
    if (!found) return std::nullopt;
    const TokenLifetimes &life = lifetimes_;
    // Refuses at the exact bound: with a 180-day lifetime a token created at T is refused from T +
    // 15552000 on.
    bool too_old = life.lifetime_seconds > 0 && found->created_at <= at - life.lifetime_seconds;
    bool idle = life.idle_seconds > 0 && found->last_used_at <= at - life.idle_seconds;
    if (too_old || idle) {
        // An expired token is deleted at once rather than waiting for a sweep.
        logout(token);
        return std::nullopt;
    }
    // The write interval is the smaller of an hour and a tenth of the idle time: 30 days idle
    // gives min(3600, 259200) = 3600, 600 s idle gives 60. With idle off, or under 10 s so that
    // the tenth is 0, last_used_at is never updated.
    long long touch_every = life.idle_seconds > 0 ? std::min(TOKEN_TOUCH_SECONDS, life.idle_seconds / 10) : 0;
    // last_used_at can thus lag by up to touch_every, a tenth of the idle window at most.
    if (touch_every > 0 && found->last_used_at <= at - touch_every) {
        db_.write(Isolation::read_committed, [&](Connection &c) {
            c.prepare("UPDATE tokens SET last_used_at = ?1 WHERE token_hash = ?2").bind(1, at).bind(2, digest).run();
        });
    }
    return found->account;
}

// --- write budgets ---

// Counted before the write, also when the write is then refused for its content: a flood of bad
// writes is stopped as well.
void CommunityStore::count_write(Write kind, const Account &user, const std::string &address) {
    struct Budgets {
        const char *account_scope, *address_scope;
        AttemptBudget per_account, per_address;
        const char *refusal;
    };
    const CommunityLimits &l = limits_;
    // Any kind that is not post, comment or like falls to the report budgets.
    const Budgets b =
        kind == Write::post
            ? Budgets{"post_account", "post_address", l.posts_per_account, l.posts_per_address, "发帖太频繁，请 "}
        : kind == Write::comment ? Budgets{"comment_account", "comment_address", l.comments_per_account,
                                           l.comments_per_address, "评论太频繁，请 "}
        : kind == Write::like
            ? Budgets{"like_account", "like_address", l.likes_per_account, l.likes_per_address, "点赞太频繁，请 "}
            : Budgets{"report_account", "report_address", l.reports_per_account, l.reports_per_address,
                      "举报太频繁，请 "};
    // The account is counted by its id as decimal text, the address as given; both subjects are
    // charged in one call.
    long long wait = attempts_.take(
        {{b.account_scope, std::to_string(user.id), b.per_account}, {b.address_scope, address, b.per_address}},
        attempts_.now());
    if (wait > 0) throw ApiError(429, b.refusal + minutes_text(wait) + " 分钟后再试", wait);
}

// --- targets and summaries ---

// The targets the program comments on and likes: comps by their decimal id and share posts that
// exist. Any other type is refused, so that made-up targets cannot fill the tables.
void CommunityStore::check_target(Connection &c, const std::string &target_type, const std::string &target_id) {
    // Any other type is refused before the database is touched.
    if (target_type != COMP && target_type != SHARE_POST) throw bad_request("目标类型无效");
    // Length is in UTF-8 characters and is checked before any parsing.
    if (target_id.empty() || utf8_length(target_id) > MAX_TARGET_ID_LENGTH || has_control_characters(target_id, false))
        throw bad_request("目标编号无效");
    if (target_type == SHARE_POST) {
        long long id = path_id(target_id, "分享不存在");
        // The id path_id gives must print back as the exact text, so any other spelling of the
        // number that path_id accepts is refused; a post's likes and comments are thereby stored
        // under the one spelling CAST(p.id AS TEXT) gives in POST_COLUMNS.
        if (std::to_string(id) != target_id) throw not_found("分享不存在");
        require_post(c, id);
    } else if (!is_decimal_integer(target_id)) {
        throw bad_request("目标编号无效");  // a comp id is a whole number in decimal, as the program writes it
    }
}

// Three queries on the caller's connection, so the counts belong to the same transaction as any
// change just made.
Json CommunityStore::summary_json(Connection &c, long long viewer, const std::string &type, const std::string &id) {
    auto likes = c.prepare("SELECT COUNT(*) FROM content_likes WHERE target_type = ?1 AND target_id = ?2");
    likes.bind(1, type).bind(2, id);
    long long like_count = count_of(likes);
    auto comments = c.prepare("SELECT COUNT(*) FROM comments WHERE target_type = ?1 AND target_id = ?2");
    comments.bind(1, type).bind(2, id);
    long long comment_count = count_of(comments);
    auto mine = c.prepare("SELECT 1 FROM content_likes WHERE target_type = ?1 AND target_id = ?2 AND user_id = ?3");
    mine.bind(1, type).bind(2, id).bind(3, viewer);
    bool liked = mine.step();
    return Json{{"target_type", type},
                {"target_id", id},
                {"like_count", like_count},
                {"liked", liked},
                {"comment_count", comment_count}};
}

Json CommunityStore::content_summary(long long viewer, const std::string &type, const std::string &id) {
    return db_.read([&](Connection &c) {
        // An invalid or missing target throws here instead of yielding zero counts.
        check_target(c, type, id);
        return summary_json(c, viewer, type, id);
    });
}

Json CommunityStore::toggle_content_like(const Account &user, const std::string &type, const std::string &id,
                                         const std::string &address) {
    // Charged before the transaction, so a like on a missing target still uses budget.
    count_write(Write::like, user, address);
    return db_.write([&](Connection &c) {
        check_target(c, type, id);
        c.prepare("DELETE FROM content_likes WHERE target_type = ?1 AND target_id = ?2 AND user_id = ?3")
            .bind(1, type)
            .bind(2, id)
            .bind(3, user.id)
            .run();
        // Delete first: a removed row undoes the like; no change means there was none, and one is
        // inserted, so each call flips the state.
        if (c.changes() == 0)
            c.prepare("INSERT INTO content_likes (target_type, target_id, user_id) VALUES (?1, ?2, ?3)")
                .bind(1, type)
                .bind(2, id)
                .bind(3, user.id)
                .run();
        // Counts are read after the change, in the same transaction.
        return summary_json(c, user.id, type, id);
    });
}

// --- posts ---

namespace {

// Columns: post id, body, image file, created, author (4 columns), like count, comment count, liked.
constexpr const char *POST_COLUMNS =
    "SELECT p.id, p.body, p.image_file, p.created_at, u.id, u.username, u.nickname, u.created_at, "
    "(SELECT COUNT(*) FROM content_likes l WHERE l.target_type = 'share_post' AND l.target_id = CAST(p.id AS TEXT)), "
    "(SELECT COUNT(*) FROM comments m WHERE m.target_type = 'share_post' AND m.target_id = CAST(p.id AS TEXT)), "
    "EXISTS (SELECT 1 FROM content_likes l WHERE l.target_type = 'share_post' AND l.target_id = CAST(p.id AS TEXT) "
    "AND l.user_id = ?1) "
    "FROM posts p JOIN users u ON u.id = p.user_id ";

// Indexes follow POST_COLUMNS: 4 to 7 the author, 8 the like count, 9 the comment count, 10 the
// liked flag. An empty image_file gives an empty image_url.
Json post_from(Statement &row) {
    std::string image = row.text_at(2);
    return Json{{"id", row.int_at(0)},
                {"author", CommunityStore::user_json(account_from(row, 4))},
                {"created_at", display_time(row.int_at(3))},
                {"body", row.text_at(1)},
                {"image_url", image.empty() ? std::string() : IMAGE_URL_PREFIX + image},
                {"liked", row.int_at(10) != 0},
                {"like_count", row.int_at(8)},
                {"comment_count", row.int_at(9)}};
}

}  // namespace

Json CommunityStore::post_json(Connection &c, long long viewer, long long post_id) {
    // Built once per process; ?1 is the viewer for the liked flag, ?2 the post id.
    static const std::string sql = std::string(POST_COLUMNS) + "WHERE p.id = ?2";
    auto row = c.prepare(sql.c_str());
    row.bind(1, viewer).bind(2, post_id);
    if (!row.step()) throw not_found("分享不存在");
    return post_from(row);
}

Json CommunityStore::list_posts(long long viewer, int limit) {
    // Newest first by id, at most limit rows.
    static const std::string sql = std::string(POST_COLUMNS) + "ORDER BY p.id DESC LIMIT ?2";
    return db_.read([&](Connection &c) {
        auto rows = c.prepare(sql.c_str());
        rows.bind(1, viewer).bind(2, limit);
        Json posts = Json::array();
        while (rows.step()) posts.push_back(post_from(rows));
        return Json{{"posts", std::move(posts)}};
    });
}

// Refuses an upload that would take the author past the image bytes of the quota window.
void CommunityStore::check_upload_quota(Connection &c, const Account &author, size_t bytes) {
    // A post without an image, or a switched-off quota, needs no query.
    if (bytes == 0 || limits_.upload_quota_bytes == 0) return;
    // Sums the image bytes of the author's posts newer than the window start. With a 50 MB quota,
    // 48 MB used and a 3 MB picture, 48 + 3 > 50 and the post is refused.
    auto used = c.prepare("SELECT COALESCE(SUM(image_bytes), 0) FROM posts WHERE user_id = ?1 AND created_at > ?2");
    used.bind(1, author.id).bind(2, now() - limits_.upload_quota_window_seconds);
    // The refusal shows the quota in whole MB through >> 20.
    if (size_t(count_of(used)) + bytes > limits_.upload_quota_bytes)
        throw ApiError(
            429, "今天上传的图片已达上限 " + std::to_string(limits_.upload_quota_bytes >> 20) + " MB，请明天再试");
}

Json CommunityStore::create_post(const Account &author, const std::string &body, const std::string &image_base64,
                                 const std::string &address) {
    bool has_image = !image_base64.empty();
    // The body is required only without an image. Text rules are checked before the budget is
    // charged, so an invalid body costs no attempt; image and quota refusals come later and do.
    checked_text(body, MAX_POST_LENGTH, "内容最长 ", !has_image, "内容不能为空");
    count_write(Write::post, author, address);
    // The quota is checked before the picture is decoded (from the size its Base64 text gives,
    // so that a user past it costs no decoding), and again with the post's insert, where it is exact.
    if (has_image) {
        // Base64 gives 3 bytes per 4 characters, less up to 2 for padding: 1000 characters give
        // 750 - 2 = 748. The min keeps the subtraction from wrapping below 4 characters, where the
        // estimate is 0.
        const size_t at_least = image_base64.size() / 4 * 3 - std::min<size_t>(2, image_base64.size() / 4 * 3);
        // A read for the early refusal; the exact check repeats inside the write below.
        db_.read([&](Connection &c) { check_upload_quota(c, author, at_least); });
    }
    std::string bytes = has_image ? images_.checked_base64(image_base64) : std::string();
    // The file is stored before the transaction, so it exists before its post row does.
    std::string image = has_image ? images_.store(bytes) : std::string();
    try {
        return db_.write([&](Connection &c) {
            // Rechecked with the real byte count in the same transaction as the insert.
            check_upload_quota(c, author, bytes.size());
            auto insert = c.prepare(
                "INSERT INTO posts (user_id, body, image_file, image_bytes, created_at) "
                "VALUES (?1, ?2, ?3, ?4, ?5) RETURNING id");
            insert.bind(1, author.id).bind(2, body).bind(3, image).bind(4, (long long)bytes.size()).bind(5, now());
            // The new post is read back through post_json, so the reply has the same shape as a
            // listed post.
            return Json{{"post", post_json(c, author.id, inserted_id(insert))}};
        });
    } catch (...) {
        // Undoes the stored file when the transaction throws, so no file is left without a post.
        images_.remove(image);  // an image without its post would never be shown
        throw;
    }
}

Json CommunityStore::toggle_post_like(const Account &user, long long post_id, const std::string &address) {
    // Post likes are content likes of type share_post with the id as decimal text, the same
    // spelling check_target demands.
    Json summary = toggle_content_like(user, SHARE_POST, std::to_string(post_id), address);
    summary["post_id"] = post_id;
    return summary;
}

void CommunityStore::report_post(const Account &user, long long post_id, const std::string &reason,
                                 const std::string &address) {
    // The reason may be empty, since required is false.
    checked_text(reason, MAX_REASON_LENGTH, "原因最长 ", false, "");
    count_write(Write::report, user, address);
    db_.write(Isolation::read_committed, [&](Connection &c) {
        require_post(c, post_id);
        // A repeated report by the same user replaces the earlier reason and time, so the table
        // holds at most one report per user and post.
        c.prepare(
             "INSERT INTO post_reports (post_id, user_id, reason, created_at) VALUES (?1, ?2, ?3, ?4) "
             "ON CONFLICT (post_id, user_id) DO UPDATE SET reason = excluded.reason, created_at = excluded.created_at")
            .bind(1, post_id)
            .bind(2, user.id)
            .bind(3, reason)
            .bind(4, now())
            .run();
    });
}

// --- comments ---

namespace {

// Columns: id, parent, target type, target id, body, created, author (4 columns), like count, liked.
constexpr const char *COMMENT_COLUMNS =
    "SELECT m.id, m.parent_id, m.target_type, m.target_id, m.body, m.created_at, u.id, u.username, u.nickname, "
    "u.created_at, (SELECT COUNT(*) FROM comment_likes l WHERE l.comment_id = m.id), "
    "EXISTS (SELECT 1 FROM comment_likes l WHERE l.comment_id = m.id AND l.user_id = ?1) "
    "FROM comments m JOIN users u ON u.id = m.user_id ";

// The latest comments of a target are listed; older ones beyond this stay stored.
constexpr int MAX_LISTED_COMMENTS = 500;

// Indexes follow COMMENT_COLUMNS: 6 to 9 the author, 10 the like count, 11 the liked flag; a NULL
// parent becomes JSON null.
Json comment_from(Statement &row) {
    return Json{{"id", row.int_at(0)},
                {"parent_id", row.null_at(1) ? Json(nullptr) : Json(row.int_at(1))},
                {"target_type", row.text_at(2)},
                {"target_id", row.text_at(3)},
                {"author", CommunityStore::user_json(account_from(row, 6))},
                {"body", row.text_at(4)},
                {"created_at", display_time(row.int_at(5))},
                {"like_count", row.int_at(10)},
                {"liked", row.int_at(11) != 0}};
}

}  // namespace

Json CommunityStore::list_comments(long long viewer, const std::string &type, const std::string &id) {
    // The inner query takes the newest MAX_LISTED_COMMENTS by id, the outer one orders them oldest
    // first by column 1, m.id: of 700 comments, the newest 500 come back in ascending order.
    static const std::string sql =
        "SELECT * FROM (" + std::string(COMMENT_COLUMNS) +
        "WHERE m.target_type = ?2 AND m.target_id = ?3 ORDER BY m.id DESC LIMIT ?4) AS recent "
        "ORDER BY 1 ASC";
    return db_.read([&](Connection &c) {
        check_target(c, type, id);
        auto rows = c.prepare(sql.c_str());
        rows.bind(1, viewer).bind(2, type).bind(3, id).bind(4, MAX_LISTED_COMMENTS);
        Json comments = Json::array();
        while (rows.step()) comments.push_back(comment_from(rows));
        return Json{{"comments", std::move(comments)}};
    });
}

Json CommunityStore::create_comment(const Account &author, const std::string &type, const std::string &id,
                                    const std::string &body, std::optional<long long> parent_id,
                                    const std::string &address) {
    // Text is checked before the budget, as in create_post.
    checked_text(body, MAX_COMMENT_LENGTH, "评论最长 ", true, "评论内容不能为空");
    count_write(Write::comment, author, address);
    static const std::string sql = std::string(COMMENT_COLUMNS) + "WHERE m.id = ?2";
    return db_.write(Isolation::read_committed, [&](Connection &c) {
        check_target(c, type, id);
        // The parent must be a comment on the same target; a reply to a comment elsewhere is
        // refused with not_found.
        if (parent_id) {
            auto parent = c.prepare("SELECT 1 FROM comments WHERE id = ?1 AND target_type = ?2 AND target_id = ?3");
            parent.bind(1, *parent_id).bind(2, type).bind(3, id);
            if (!parent.step()) throw not_found("回复的评论不存在");
        }
        auto insert = c.prepare(
            "INSERT INTO comments (target_type, target_id, parent_id, user_id, body, created_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6) RETURNING id");
        insert.bind(1, type).bind(2, id);
        // A top-level comment gets a NULL parent_id.
        if (parent_id)
            insert.bind(3, *parent_id);
        else
            insert.bind_null(3);
        insert.bind(4, author.id).bind(5, body).bind(6, now());
        long long comment_id = inserted_id(insert);
        // Read back in the same transaction that inserted the row, so the reply has the listed
        // shape.
        auto row = c.prepare(sql.c_str());
        row.bind(1, author.id).bind(2, comment_id);
        row.step();
        return Json{{"comment", comment_from(row)}};
    });
}

namespace {

void require_comment(Connection &c, long long comment_id) {
    auto row = c.prepare("SELECT 1 FROM comments WHERE id = ?1");
    row.bind(1, comment_id);
    if (!row.step()) throw not_found("评论不存在");
}

}  // namespace

Json CommunityStore::toggle_comment_like(const Account &user, long long comment_id, const std::string &address) {
    count_write(Write::like, user, address);
    return db_.write([&](Connection &c) {
        require_comment(c, comment_id);
        c.prepare("DELETE FROM comment_likes WHERE comment_id = ?1 AND user_id = ?2")
            .bind(1, comment_id)
            .bind(2, user.id)
            .run();
        // liked is the new state: true when nothing was deleted and a like is added.
        bool liked = c.changes() == 0;
        if (liked)
            c.prepare("INSERT INTO comment_likes (comment_id, user_id) VALUES (?1, ?2)")
                .bind(1, comment_id)
                .bind(2, user.id)
                .run();
        // Counted after the change, in the same transaction.
        auto count = c.prepare("SELECT COUNT(*) FROM comment_likes WHERE comment_id = ?1");
        count.bind(1, comment_id);
        return Json{{"comment_id", comment_id}, {"liked", liked}, {"like_count", count_of(count)}};
    });
}

void CommunityStore::report_comment(const Account &user, long long comment_id, const std::string &reason,
                                    const std::string &address) {
    checked_text(reason, MAX_REASON_LENGTH, "原因最长 ", false, "");
    count_write(Write::report, user, address);
    db_.write(Isolation::read_committed, [&](Connection &c) {
        require_comment(c, comment_id);
        // As for posts, a repeated report by the same user replaces the earlier reason and time.
        c.prepare(
             "INSERT INTO comment_reports (comment_id, user_id, reason, created_at) VALUES (?1, ?2, ?3, ?4) "
             "ON CONFLICT (comment_id, user_id) DO UPDATE SET reason = excluded.reason, "
             "created_at = excluded.created_at")
            .bind(1, comment_id)
            .bind(2, user.id)
            .bind(3, reason)
            .bind(4, now())
            .run();
    });
}

}  // namespace velkor::server
