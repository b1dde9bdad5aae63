#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace velkor::server {

// A failure of the database engine. Its text is for the service's log, never for an answer.
class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A transaction the engine gave up because it conflicted with another one (a serialisation
// failure or a deadlock). Running it again from the start is safe.
class TransactionConflict : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// The database can take no writes for now: its file is gone, was replaced or is read-only.
// Writes are refused (503) until it can; the service keeps running and recovers on its own.
class DatabaseUnavailable : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// The storage engines the service runs on.
enum class Engine { sqlite, postgresql };

// Where the database lives: a SQLite file or a PostgreSQL connection URI.
struct DatabaseLocation {
    Engine engine = Engine::sqlite;
    std::string target;  // the file path or the libpq connection URI
};

// Reads "sqlite:PATH" or a "postgresql://" / "postgres://" URI. An empty text is the SQLite file
// `default_sqlite_path`. Throws std::invalid_argument with a message for the user otherwise.
DatabaseLocation parse_database_url(const std::string &url, const std::string &default_sqlite_path);

// An engine's prepared statement; Statement is the handle callers use.
class Cursor {
public:
    virtual ~Cursor() = default;
    virtual void bind_int(int index, long long value) = 0;
    virtual void bind_text(int index, std::string_view text) = 0;
    virtual void bind_blob(int index, std::string_view bytes) = 0;
    virtual void bind_null(int index) = 0;
    virtual bool step() = 0;
    virtual long long int_at(int column) const = 0;
    virtual std::string text_at(int column) const = 0;
    virtual std::string blob_at(int column) const = 0;
    virtual bool null_at(int column) const = 0;
    virtual void reset() noexcept = 0;  // forget the bindings and any result
};

// One prepared statement borrowed from its connection's cache; reset and unbound on destruction.
// SQL uses numbered parameters "?1", "?2", ... on every engine, counted from 1; result columns
// are counted from 0. A new row's id comes back through "RETURNING id".
class Statement {
public:
    explicit Statement(Cursor &cursor) : cursor_(&cursor) {}
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    ~Statement() { cursor_->reset(); }

    Statement &bind(int index, long long value) {
        cursor_->bind_int(index, value);
        return *this;
    }
    Statement &bind(int index, std::string_view text) {
        cursor_->bind_text(index, text);
        return *this;
    }
    Statement &bind_blob(int index, std::string_view bytes) {
        cursor_->bind_blob(index, bytes);
        return *this;
    }
    Statement &bind_null(int index) {
        cursor_->bind_null(index);
        return *this;
    }

    bool step() { return cursor_->step(); }  // true when a row is available
    void run() {
        while (step()) {}
    }  // steps to completion, ignoring rows

    long long int_at(int column) const { return cursor_->int_at(column); }  // booleans read as 0 or 1
    std::string text_at(int column) const { return cursor_->text_at(column); }
    std::string blob_at(int column) const { return cursor_->blob_at(column); }
    bool null_at(int column) const { return cursor_->null_at(column); }

private:
    Cursor *cursor_;
};

// One connection to the database with its cache of prepared statements. Used by one thread at a
// time.
class Connection {
public:
    virtual ~Connection() = default;
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Statements are cached by the address of their text: every caller passes a string literal
    // or a static string.
    Statement prepare(const char *sql);
    virtual void exec(const char *sql) = 0;  // fixed statements only (schema, transactions)
    virtual int changes() const = 0;         // rows changed by the last statement
    virtual Engine engine() const = 0;
    // True once the connection can no longer be used (the server went away); it is then dropped.
    virtual bool broken() const { return false; }
    // Called before each write transaction: throws DatabaseUnavailable (and turns broken) when
    // this connection can no longer write what the service's database is.
    virtual void check_writable() {}

protected:
    Connection() = default;
    virtual std::unique_ptr<Cursor> compile(const char *sql) = 0;
    // Engines call this first in their destructor: cursors go before the connection closes.
    void drop_statements() { cache_.clear(); }

private:
    std::unordered_map<const char *, std::unique_ptr<Cursor>> cache_;
};

// How much a write transaction must be isolated from others running at the same time.
enum class Isolation {
    // Reads and writes as if transactions ran one after another (a check followed by a write
    // that depends on it).
    serializable,
    // Single-statement writes that depend on nothing read before them.
    read_committed,
};

// The service's database over a pool of connections, so that reads run side by side. Writes run
// each in its own transaction: on SQLite serialised by one lock (BEGIN IMMEDIATE), on PostgreSQL
// at the isolation they ask for and run again when the engine reports a conflict. The schema is
// created or upgraded on open.
class Database {
public:
    // The schema version this program creates and upgrades to.
    static constexpr int SCHEMA_VERSION = 5;

    explicit Database(DatabaseLocation location, size_t max_connections = 16);
    explicit Database(std::string sqlite_path) : Database(DatabaseLocation{Engine::sqlite, std::move(sqlite_path)}) {}

    Engine engine() const { return location_.engine; }
    int schema_version();

    template <class Fn>
    auto read(Fn &&fn) {
        Lease lease(*this);
        return fn(*lease.connection);
    }

    // Runs fn inside one transaction; an exception from fn rolls it back and reaches the caller.
    // fn may run more than once (after a conflict), so it must only touch the database and its
    // own locals.
    template <class Fn>
    auto write(Fn &&fn) {
        return write(Isolation::serializable, std::forward<Fn>(fn));
    }

    template <class Fn>
    auto write(Isolation isolation, Fn &&fn) {
        std::unique_lock<std::mutex> writer;
        if (location_.engine == Engine::sqlite) writer = std::unique_lock(write_mutex_);
        for (int attempt = 1;; ++attempt) {
            Lease lease(*this);
            Connection &c = *lease.connection;
            c.check_writable();
            c.exec(begin_statement(isolation));
            try {
                if constexpr (std::is_void_v<decltype(fn(c))>) {
                    fn(c);
                    c.exec("COMMIT");
                    return;
                } else {
                    auto result = fn(c);
                    c.exec("COMMIT");
                    return result;
                }
            } catch (const TransactionConflict &) {
                rollback(c);
                if (attempt >= MAX_ATTEMPTS) throw;
                back_off(attempt);
            } catch (...) {
                rollback(c);
                throw;
            }
        }
    }

private:
    static constexpr int MAX_ATTEMPTS = 30;

    struct Lease {
        explicit Lease(Database &db);
        ~Lease();
        Database &db;
        std::unique_ptr<Connection> connection;
    };

    std::unique_ptr<Connection> open_connection();
    std::unique_ptr<Connection> acquire();
    void release(std::unique_ptr<Connection> connection);
    const char *begin_statement(Isolation isolation) const;
    static void rollback(Connection &c) noexcept;
    static void back_off(int attempt);

    DatabaseLocation location_;
    size_t max_connections_;  // 0: no limit
    std::mutex pool_mutex_;
    std::condition_variable pool_freed_;
    std::vector<std::unique_ptr<Connection>> idle_;
    size_t open_ = 0;
    std::mutex write_mutex_;
    bool sqlite_created_ = false;  // the file exists now: later connections do not create one
};

}  // namespace velkor::server
