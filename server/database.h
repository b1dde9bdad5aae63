#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace velkor::server {

// A failure of the database engine. Its text is for the service's log, never for an answer.
class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One prepared statement borrowed from its connection's cache; reset and unbound on destruction.
// Parameters are numbered from 1, result columns from 0.
class Statement {
public:
    Statement(sqlite3 *db, sqlite3_stmt *stmt) : db_(db), stmt_(stmt) {}
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    ~Statement();

    Statement &bind(int index, long long value);
    Statement &bind(int index, std::string_view text);
    Statement &bind_null(int index);

    bool step();   // true when a row is available
    void run();    // steps to completion, ignoring rows

    long long int_at(int column) const;
    std::string text_at(int column) const;
    bool null_at(int column) const;

private:
    void check(int rc, const char *what) const;

    sqlite3 *db_;
    sqlite3_stmt *stmt_;
};

// One SQLite connection with its cache of prepared statements. Used by one thread at a time.
class Connection {
public:
    explicit Connection(const std::string &path);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    Statement prepare(const char *sql);
    void exec(const char *sql);  // fixed statements only (schema, transactions)
    long long last_insert_id() const;
    int changes() const;

private:
    sqlite3 *db_ = nullptr;
    std::unordered_map<const char *, sqlite3_stmt *> cache_;
};

// The service's database: WAL mode, a pool of connections so that reads run side by side, and
// writes serialised by one lock, each in its own transaction.
class Database {
public:
    explicit Database(std::string path);

    template <class Fn>
    auto read(Fn &&fn) {
        Lease lease(*this);
        return fn(*lease.connection);
    }

    // Runs fn inside BEGIN IMMEDIATE ... COMMIT; any exception rolls the transaction back and
    // reaches the caller.
    template <class Fn>
    auto write(Fn &&fn) {
        std::lock_guard writer(write_mutex_);
        Lease lease(*this);
        Connection &c = *lease.connection;
        c.exec("BEGIN IMMEDIATE");
        try {
            if constexpr (std::is_void_v<decltype(fn(c))>) {
                fn(c);
                c.exec("COMMIT");
            } else {
                auto result = fn(c);
                c.exec("COMMIT");
                return result;
            }
        } catch (...) {
            try { c.exec("ROLLBACK"); } catch (...) {}
            throw;
        }
    }

private:
    struct Lease {
        explicit Lease(Database &db);
        ~Lease();
        Database &db;
        std::unique_ptr<Connection> connection;
    };

    std::unique_ptr<Connection> acquire();
    void release(std::unique_ptr<Connection> connection);
    void create_schema();

    std::string path_;
    std::mutex pool_mutex_;
    std::vector<std::unique_ptr<Connection>> idle_;
    std::mutex write_mutex_;
};

}  // namespace velkor::server
