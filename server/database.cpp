/*
 * Parses the database URL, caches compiled statements per connection, and manages the pool.
 * acquire hands out an idle connection or opens a new one within the limit, blocking otherwise;
 * release returns a connection, or drops it when broken. The constructor upgrades the schema
 * inside a first write transaction.
 */
#include "server/database.h"

#include <chrono>
#include <random>
#include <thread>

#include "server/database_engines.h"
#include "server/schema.h"

namespace velkor::server {

DatabaseLocation parse_database_url(const std::string &url, const std::string &default_sqlite_path) {
    if (url.empty()) return {Engine::sqlite, default_sqlite_path};
    // A prefix test: "sqlite:data.db" gives substr(7), which is "data.db".
    if (url.rfind("sqlite:", 0) == 0) {
        std::string path = url.substr(7);
        if (path.empty()) throw std::invalid_argument("the sqlite: database URL names no file");
        return {Engine::sqlite, path};
    }
    if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0) {
        // A PostgreSQL URL is refused here, at parse time, rather than when the first connection
        // opens.
        if (!postgresql_engine_built)
            throw std::invalid_argument("this build has no PostgreSQL engine: use sqlite:PATH or leave --database out");
        return {Engine::postgresql, url};
    }
    throw std::invalid_argument("invalid database URL (sqlite:PATH or postgresql://...)");
}

// --- Connection ---

Statement Connection::prepare(const char *sql) {
    auto it = cache_.find(sql);
    // Keyed by the text's address, so compile runs only on a statement's first use on this
    // connection. Two literals with equal text compile separately.
    if (it == cache_.end()) it = cache_.emplace(sql, compile(sql)).first;
    // The cursor stays owned by the cache; the Statement only borrows it.
    return Statement(*it->second);
}

// --- Database ---

Database::Database(DatabaseLocation location, size_t max_connections)
    : location_(std::move(location)),
      // SQLite connections are cheap files handles; PostgreSQL ones are server processes.
      max_connections_(location_.engine == Engine::sqlite ? 0 : max_connections) {
    if (location_.engine == Engine::sqlite) {
        // The first connection may create the SQLite file. Setting the flag afterwards makes every
        // later connection open with create off.
        write([](Connection &c) { upgrade_schema(c); });
        sqlite_created_ = true;
    } else {
        write([](Connection &c) {
            c.exec(POSTGRES_SCHEMA_LOCK);
            upgrade_schema(c);
        });
    }
}

int Database::schema_version() {
    return read([](Connection &c) { return stored_schema_version(c); });
}

const char *Database::begin_statement(Isolation isolation) const {
    // SQLite ignores the requested isolation. BEGIN IMMEDIATE takes the write lock at the start of
    // the transaction.
    if (location_.engine == Engine::sqlite) return "BEGIN IMMEDIATE";
    return isolation == Isolation::serializable ? "BEGIN ISOLATION LEVEL SERIALIZABLE" : "BEGIN";
}

void Database::rollback(Connection &c) noexcept {
    // A broken connection is skipped, and every error is swallowed, because this runs inside catch
    // blocks whose exception must reach the caller.
    if (c.broken()) return;
    try {
        c.exec("ROLLBACK");
    } catch (...) {}
}

// Conflicting transactions retry after a short random pause so that they do not meet again.
void Database::back_off(int attempt) {
    // One generator per thread, so no lock guards it.
    thread_local std::minstd_rand random(std::random_device{}());
    // Attempt 1 gives a ceiling of 2, so a 1–2 ms pause; attempt 3 gives 8; attempt 6 or later
    // gives 64, capped to 50. The inner min keeps the shift bounded.
    int ceiling = std::min(50, 1 << std::min(attempt, 6));
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution(1, ceiling)(random)));
}

Database::Lease::Lease(Database &owner) : db(owner), connection(owner.acquire()) {}
// The connection goes back to the pool even when the leased work throws.
Database::Lease::~Lease() { db.release(std::move(connection)); }

std::unique_ptr<Connection> Database::open_connection() {
    return location_.engine == Engine::sqlite ? open_sqlite(location_.target, !sqlite_created_)
                                              : open_postgresql(location_.target);
}

std::unique_ptr<Connection> Database::acquire() {
    {
        std::unique_lock lock(pool_mutex_);
        // Proceeds when an idle connection exists, when there is no limit (0), or when fewer than
        // the limit are open.
        pool_freed_.wait(lock, [&] { return !idle_.empty() || max_connections_ == 0 || open_ < max_connections_; });
        if (!idle_.empty()) {
            auto c = std::move(idle_.back());
            idle_.pop_back();
            return c;
        }
        // The slot is reserved under the lock, but the possibly slow open runs outside it.
        ++open_;
    }
    try {
        return open_connection();
    } catch (...) {
        // A failed open gives its slot back and wakes one waiter that may now open instead.
        std::lock_guard lock(pool_mutex_);
        --open_;
        pool_freed_.notify_one();
        throw;
    }
}

void Database::release(std::unique_ptr<Connection> connection) {
    std::unique_ptr<Connection> dropped;
    {
        std::lock_guard lock(pool_mutex_);
        if (connection->broken()) {
            dropped = std::move(connection);  // closed outside the lock
            --open_;
        } else {
            idle_.push_back(std::move(connection));
        }
    }
    // A dropped connection frees a slot too, so a waiter is woken in both cases.
    pool_freed_.notify_one();
}

}  // namespace velkor::server
