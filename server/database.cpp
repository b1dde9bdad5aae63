#include "server/database.h"

#include <sqlite3.h>

#include "server/user_names.h"

namespace velkor::server {

namespace {

constexpr const char *SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS users (
    id INTEGER PRIMARY KEY,
    username TEXT NOT NULL UNIQUE,
    nickname TEXT NOT NULL DEFAULT '',
    password_hash TEXT NOT NULL,
    created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS tokens (
    token_hash BLOB PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id),
    created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS posts (
    id INTEGER PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id),
    body TEXT NOT NULL,
    image_file TEXT NOT NULL DEFAULT '',
    created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS post_reports (
    post_id INTEGER NOT NULL REFERENCES posts(id),
    user_id INTEGER NOT NULL REFERENCES users(id),
    reason TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    PRIMARY KEY (post_id, user_id)
);
CREATE TABLE IF NOT EXISTS comments (
    id INTEGER PRIMARY KEY,
    target_type TEXT NOT NULL,
    target_id TEXT NOT NULL,
    parent_id INTEGER REFERENCES comments(id),
    user_id INTEGER NOT NULL REFERENCES users(id),
    body TEXT NOT NULL,
    created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS comments_by_target ON comments (target_type, target_id, id);
CREATE TABLE IF NOT EXISTS comment_likes (
    comment_id INTEGER NOT NULL REFERENCES comments(id),
    user_id INTEGER NOT NULL REFERENCES users(id),
    PRIMARY KEY (comment_id, user_id)
);
CREATE TABLE IF NOT EXISTS comment_reports (
    comment_id INTEGER NOT NULL REFERENCES comments(id),
    user_id INTEGER NOT NULL REFERENCES users(id),
    reason TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    PRIMARY KEY (comment_id, user_id)
);
CREATE TABLE IF NOT EXISTS content_likes (
    target_type TEXT NOT NULL,
    target_id TEXT NOT NULL,
    user_id INTEGER NOT NULL REFERENCES users(id),
    PRIMARY KEY (target_type, target_id, user_id)
);
-- Names that differ only in case or compatibility form share a key; the index is not unique so
-- that accounts made before names were compared this way keep working.
CREATE INDEX IF NOT EXISTS users_by_name_key ON users (username_key(username));
)sql";

// username_key(text): the comparison key of a user name, for the index above and its lookups.
void username_key_function(sqlite3_context *context, int, sqlite3_value **values) {
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(values[0]));
    if (!text) {
        sqlite3_result_null(context);
        return;
    }
    const std::string key = username_key(std::string(text, size_t(sqlite3_value_bytes(values[0]))));
    sqlite3_result_text(context, key.data(), int(key.size()), SQLITE_TRANSIENT);
}

}  // namespace

// --- Statement ---

Statement::~Statement() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

void Statement::check(int rc, const char *what) const {
    if (rc != SQLITE_OK) throw DatabaseError(std::string(what) + ": " + sqlite3_errmsg(db_));
}

Statement &Statement::bind(int index, long long value) {
    check(sqlite3_bind_int64(stmt_, index, value), "bind");
    return *this;
}

Statement &Statement::bind(int index, std::string_view text) {
    check(sqlite3_bind_text(stmt_, index, text.data(), int(text.size()), SQLITE_TRANSIENT), "bind");
    return *this;
}

Statement &Statement::bind_null(int index) {
    check(sqlite3_bind_null(stmt_, index), "bind");
    return *this;
}

bool Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw DatabaseError(std::string("step: ") + sqlite3_errmsg(db_));
}

void Statement::run() {
    while (step()) {}
}

long long Statement::int_at(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string Statement::text_at(int column) const {
    auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column));
    if (!text) return {};
    return std::string(text, size_t(sqlite3_column_bytes(stmt_, column)));
}

bool Statement::null_at(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

// --- Connection ---

Connection::Connection(const std::string &path) {
    int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw DatabaseError("open " + path + ": " + message);
    }
    sqlite3_create_function(db_, "username_key", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                            &username_key_function, nullptr, nullptr);
    // Writers are serialised in-process; the timeout covers other processes and checkpoints.
    sqlite3_busy_timeout(db_, 10000);
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=NORMAL");
    exec("PRAGMA foreign_keys=ON");
}

Connection::~Connection() {
    for (auto &[sql, stmt] : cache_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
}

// Statements are cached by the address of their text: every caller passes a string literal.
Statement Connection::prepare(const char *sql) {
    auto it = cache_.find(sql);
    if (it == cache_.end()) {
        sqlite3_stmt *stmt = nullptr;
        int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
        if (rc != SQLITE_OK) throw DatabaseError(std::string("prepare: ") + sqlite3_errmsg(db_));
        it = cache_.emplace(sql, stmt).first;
    }
    return Statement(db_, it->second);
}

void Connection::exec(const char *sql) {
    char *error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : sqlite3_errmsg(db_);
        sqlite3_free(error);
        throw DatabaseError(message);
    }
}

long long Connection::last_insert_id() const { return sqlite3_last_insert_rowid(db_); }
int Connection::changes() const { return sqlite3_changes(db_); }

// --- Database ---

Database::Database(std::string path) : path_(std::move(path)) { create_schema(); }

void Database::create_schema() {
    write([](Connection &c) { c.exec(SCHEMA); });
}

Database::Lease::Lease(Database &owner) : db(owner), connection(owner.acquire()) {}
Database::Lease::~Lease() { db.release(std::move(connection)); }

std::unique_ptr<Connection> Database::acquire() {
    {
        std::lock_guard lock(pool_mutex_);
        if (!idle_.empty()) {
            auto c = std::move(idle_.back());
            idle_.pop_back();
            return c;
        }
    }
    return std::make_unique<Connection>(path_);
}

void Database::release(std::unique_ptr<Connection> connection) {
    std::lock_guard lock(pool_mutex_);
    idle_.push_back(std::move(connection));
}

}  // namespace velkor::server
