// The SQLite engine: one file, WAL mode, statements prepared once per connection.
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "server/database_engines.h"
#include "server/user_names.h"

namespace velkor::server {

namespace {

// username_key(text): the comparison key of a user name. Only the upgrade from version 1 uses it
// (its index and the filling of the stored key), so it stays registered for old databases.
void username_key_function(sqlite3_context *context, int, sqlite3_value **values) {
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(values[0]));
    if (!text) {
        sqlite3_result_null(context);
        return;
    }
    const std::string key = username_key(std::string(text, size_t(sqlite3_value_bytes(values[0]))));
    sqlite3_result_text(context, key.data(), int(key.size()), SQLITE_TRANSIENT);
}

// Failures that say the file can take no writes now (read-only, immutable, gone from under the
// connection, a full disk) rather than that the statement is wrong: the connection is given up,
// and the write refused for now.
bool file_cannot_write(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_READONLY || primary == SQLITE_PERM || primary == SQLITE_IOERR ||
           primary == SQLITE_CANTOPEN || primary == SQLITE_FULL;
}

[[noreturn]] void fail(int rc, const std::string &what, bool &unusable) {
    if (!file_cannot_write(rc)) throw DatabaseError(what);
    unusable = true;
    throw DatabaseUnavailable(what);
}

class SqliteCursor final : public Cursor {
public:
    SqliteCursor(sqlite3 *db, sqlite3_stmt *stmt, bool &unusable) : db_(db), stmt_(stmt), unusable_(unusable) {}
    ~SqliteCursor() override { sqlite3_finalize(stmt_); }

    void bind_int(int index, long long value) override { check(sqlite3_bind_int64(stmt_, index, value)); }
    void bind_text(int index, std::string_view text) override {
        check(sqlite3_bind_text(stmt_, index, text.data(), int(text.size()), SQLITE_TRANSIENT));
    }
    void bind_blob(int index, std::string_view bytes) override {
        check(sqlite3_bind_blob(stmt_, index, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT));
    }
    void bind_null(int index) override { check(sqlite3_bind_null(stmt_, index)); }

    bool step() override {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        fail(rc, std::string("step: ") + sqlite3_errmsg(db_), unusable_);
    }

    long long int_at(int column) const override { return sqlite3_column_int64(stmt_, column); }
    std::string text_at(int column) const override {
        auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column));
        if (!text) return {};
        return std::string(text, size_t(sqlite3_column_bytes(stmt_, column)));
    }
    std::string blob_at(int column) const override {
        auto *bytes = static_cast<const char *>(sqlite3_column_blob(stmt_, column));
        if (!bytes) return {};
        return std::string(bytes, size_t(sqlite3_column_bytes(stmt_, column)));
    }
    bool null_at(int column) const override { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

    void reset() noexcept override {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }

private:
    void check(int rc) const {
        if (rc != SQLITE_OK) throw DatabaseError(std::string("bind: ") + sqlite3_errmsg(db_));
    }

    sqlite3 *db_;
    sqlite3_stmt *stmt_;
    bool &unusable_;  // the connection's
};

class SqliteConnection final : public Connection {
public:
    SqliteConnection(const std::string &path, bool create) : path_(path) {
        int rc =
            sqlite3_open_v2(path.c_str(), &db_,
                            SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            db_ = nullptr;
            if (!create) throw DatabaseUnavailable("the database file " + path + " cannot be opened: " + message);
            throw DatabaseError("open " + path + ": " + message);
        }
        struct stat opened {};
        if (::stat(path.c_str(), &opened) == 0) identity_ = {opened.st_dev, opened.st_ino};
        sqlite3_create_function(db_, "username_key", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                &username_key_function, nullptr, nullptr);
        // Writers are serialised in-process; the timeout covers other processes and checkpoints.
        sqlite3_busy_timeout(db_, BUSY_TIMEOUT_MS);
        exec_retrying_busy("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=NORMAL");
        exec("PRAGMA foreign_keys=ON");
    }

    ~SqliteConnection() override {
        drop_statements();
        sqlite3_close(db_);
    }

    void exec(const char *sql) override {
        char *error = nullptr;
        if (const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &error); rc != SQLITE_OK) {
            std::string message = error ? error : sqlite3_errmsg(db_);
            sqlite3_free(error);
            fail(rc, message, unusable_);
        }
    }

    int changes() const override { return sqlite3_changes(db_); }

    bool broken() const override { return unusable_; }

    // The file at the path must still be the one this connection opened (not deleted or replaced
    // under it, where every write would go to a file no one opens again), and writable: SQLite
    // opens a read-only file read-only without a word. A connection that fails stays failed and
    // is dropped, so one opened once the file is back or writable again takes over.
    void check_writable() override {
        struct stat now {};
        const bool known = identity_ != std::pair<dev_t, ino_t>{};
        if (known && (::stat(path_.c_str(), &now) != 0 || std::pair(now.st_dev, now.st_ino) != identity_)) {
            unusable_ = true;
            throw DatabaseUnavailable("the database file " + path_ + " was removed or replaced while in use");
        }
        if (sqlite3_db_readonly(db_, "main") == 1) {
            unusable_ = true;
            throw DatabaseUnavailable("the database file " + path_ + " is read-only");
        }
    }

    // Switching a new file to WAL answers SQLITE_BUSY at once, without the busy handler, while
    // another connection is switching it too (instances starting together); so it is retried.
    void exec_retrying_busy(const char *sql) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(BUSY_TIMEOUT_MS);
        for (;;) {
            int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
            if (rc == SQLITE_OK) return;
            if ((rc & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) return exec(sql);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    Engine engine() const override { return Engine::sqlite; }

protected:
    std::unique_ptr<Cursor> compile(const char *sql) override {
        sqlite3_stmt *stmt = nullptr;
        int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
        if (rc != SQLITE_OK) throw DatabaseError(std::string("prepare: ") + sqlite3_errmsg(db_));
        return std::make_unique<SqliteCursor>(db_, stmt, unusable_);
    }

private:
    static constexpr int BUSY_TIMEOUT_MS = 10000;
    sqlite3 *db_ = nullptr;
    std::string path_;
    std::pair<dev_t, ino_t> identity_{};  // of the file when it was opened
    bool unusable_ = false;
};

}  // namespace

std::unique_ptr<Connection> open_sqlite(const std::string &path, bool create) {
    return std::make_unique<SqliteConnection>(path, create);
}

}  // namespace velkor::server
