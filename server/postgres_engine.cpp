// The PostgreSQL engine over libpq: statements prepared once per connection with "$N"
// parameters, text results, binary parameters for bytes.
#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>

#include "server/database_engines.h"

namespace velkor::server {

namespace {

// "?N" parameters as PostgreSQL writes them ("$N"); quoted text and names are left alone.
std::string dollar_parameters(const char *sql) {
    // Copies the SQL one character at a time and remembers which quote, if any, is open. A '?'
    // followed by a digit outside quotes becomes '$', and the digits are copied unchanged. For
    // example, "SELECT '?1', ?2" becomes "SELECT '?1', $2".
    std::string out;
    char quote = 0;
    for (const char *p = sql; *p; ++p) {
        char ch = *p;
        if (quote) {
            if (ch == quote) quote = 0;
        } else if (ch == '\'' || ch == '"') {
            quote = ch;
        } else if (ch == '?' && p[1] >= '0' && p[1] <= '9') {
            ch = '$';
        }
        out += ch;
    }
    return out;
}

bool is_conflict(const PGresult *result) {
    // PQresultErrorField gives null when the result carries no SQLSTATE, and the check then
    // reports no conflict.
    const char *state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    // serialization_failure and deadlock_detected: the transaction can run again.
    return state && (std::strcmp(state, "40001") == 0 || std::strcmp(state, "40P01") == 0);
}

// Throws for a result that is not a success, with the engine's message.
void check_result(const PGresult *result, PGconn *conn, const char *what) {
    // A null result, which libpq returns when it could not make one, counts as a fatal error, and
    // its message is then read from the connection.
    ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
    std::string message = std::string(what) + ": " + (result ? PQresultErrorMessage(result) : PQerrorMessage(conn));
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    // Conflicts get their own exception type so that callers can tell a transaction that may run
    // again from other failures.
    if (result && is_conflict(result)) throw TransactionConflict(message);
    throw DatabaseError(message);
}

int affected_rows(const PGresult *result) {
    // PQcmdTuples gives the count as text and an empty string for commands that report none, which
    // becomes 0.
    const char *rows = PQcmdTuples(const_cast<PGresult *>(result));
    return rows && *rows ? std::atoi(rows) : 0;
}

// Each Result clears its PGresult when it leaves scope, including when check_result throws.
struct ResultDeleter {
    void operator()(PGresult *result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

class PostgresCursor final : public Cursor {
public:
    // changes refers to the connection's counter, so after each execution the connection's
    // changes() reports that statement's rows.
    PostgresCursor(PGconn *conn, std::string name, int parameters, int &changes)
        : conn_(conn),
          name_(std::move(name)),
          values_(size_t(parameters)),
          set_(size_t(parameters), false),
          formats_(size_t(parameters), 0),
          changes_(changes) {}

    // Numbers and text are sent in text format (0) and bytes in binary format (1). Each binding
    // replaces any earlier value at the same index.
    void bind_int(int index, long long value) override { set(index, std::to_string(value), 0); }
    void bind_text(int index, std::string_view text) override { set(index, std::string(text), 0); }
    void bind_blob(int index, std::string_view bytes) override { set(index, std::string(bytes), 1); }
    void bind_null(int index) override {
        // slot still checks the range. Clearing set_ makes execute pass a null pointer, which
        // libpq sends as SQL NULL.
        slot(index);
        set_[size_t(index - 1)] = false;
    }

    bool step() override {
        // The statement runs on the first step after construction or reset, and all of its rows
        // arrive at once. row_ starts at -1, so the first step moves to row 0, and an empty result
        // returns false at once.
        if (!result_) execute();
        return ++row_ < PQntuples(result_.get());
    }

    long long int_at(int column) const override {
        const char *value = PQgetvalue(result_.get(), row_, column);
        // Values arrive as text, so a NULL reads as "" and strtoll turns it into 0; null_at tells
        // the two apart.
        if (value[0] == 't' && value[1] == 0) return 1;  // booleans arrive as "t" and "f"
        if (value[0] == 'f' && value[1] == 0) return 0;
        return std::strtoll(value, nullptr, 10);
    }
    std::string text_at(int column) const override {
        return std::string(PQgetvalue(result_.get(), row_, column), size_t(PQgetlength(result_.get(), row_, column)));
    }
    std::string blob_at(int column) const override {
        size_t length = 0;
        // Results are asked for in text format, so bytea arrives escaped. PQunescapeBytea decodes
        // it into a buffer that must be freed with PQfreemem.
        unsigned char *bytes =
            PQunescapeBytea(reinterpret_cast<const unsigned char *>(PQgetvalue(result_.get(), row_, column)), &length);
        if (!bytes) throw DatabaseError("out of memory reading bytes");
        std::string out(reinterpret_cast<const char *>(bytes), length);
        PQfreemem(bytes);
        return out;
    }
    bool null_at(int column) const override { return PQgetisnull(result_.get(), row_, column) != 0; }

    void reset() noexcept override {
        // Dropping the result makes the next step run the statement again. Unbound parameters go
        // back to NULL and every format goes back to text.
        result_.reset();
        row_ = -1;
        std::fill(set_.begin(), set_.end(), false);
        std::fill(formats_.begin(), formats_.end(), 0);
    }

private:
    size_t slot(int index) {
        // Indexes start at 1, like $1: index 1 maps to slot 0, and 0 or anything past the
        // parameter count throws.
        if (index < 1 || size_t(index) > values_.size())
            throw DatabaseError("bind: parameter " + std::to_string(index) + " out of range");
        return size_t(index - 1);
    }
    void set(int index, std::string value, int format) {
        size_t i = slot(index);
        values_[i] = std::move(value);
        set_[i] = true;
        formats_[i] = format;
    }

    void execute() {
        // The pointers refer to values_, which stays unchanged until PQexecPrepared returns. libpq
        // only uses the lengths for binary parameters.
        std::vector<const char *> values(values_.size());
        std::vector<int> lengths(values_.size());
        for (size_t i = 0; i < values_.size(); ++i) {
            values[i] = set_[i] ? values_[i].c_str() : nullptr;
            lengths[i] = int(values_[i].size());
        }
        // The final 0 asks for every result column in text format.
        result_.reset(PQexecPrepared(conn_, name_.c_str(), int(values.size()), values.data(), lengths.data(),
                                     formats_.data(), 0));
        check_result(result_.get(), conn_, "step");
        changes_ = affected_rows(result_.get());
        row_ = -1;
    }

    PGconn *conn_;
    std::string name_;
    std::vector<std::string> values_;
    std::vector<bool> set_;
    std::vector<int> formats_;
    int &changes_;
    Result result_;
    int row_ = -1;
};

class PostgresConnection final : public Connection {
public:
    explicit PostgresConnection(const std::string &uri) {
        // Settings before "dbname" are defaults the URI may override; those after it hold.
        const char *keywords[] = {"connect_timeout", "application_name", "dbname", "client_encoding", nullptr};
        const char *values[] = {"10", "velkor-server", uri.c_str(), "UTF8", nullptr};
        // The value 1 for expand_dbname lets the URI given as "dbname" be read as a full
        // connection string.
        conn_ = PQconnectdbParams(keywords, values, 1);
        if (!conn_) throw DatabaseError("connecting to PostgreSQL: out of memory");
        if (PQstatus(conn_) != CONNECTION_OK) {
            std::string message = PQerrorMessage(conn_);
            // libpq still needs PQfinish on a connection that failed, to free it.
            PQfinish(conn_);
            conn_ = nullptr;
            while (!message.empty() && message.back() == '\n') message.pop_back();
            throw DatabaseError("connecting to PostgreSQL: " + message);
        }
        // The engine's notices ("relation already exists, skipping") are not the service's log.
        PQsetNoticeProcessor(
            conn_, [](void *, const char *) {}, nullptr);
    }

    ~PostgresConnection() override {
        drop_statements();
        PQfinish(conn_);
    }

    void exec(const char *sql) override {
        Result result(PQexec(conn_, sql));
        check_result(result.get(), conn_, "exec");
        changes_ = affected_rows(result.get());
    }

    int changes() const override { return changes_; }
    Engine engine() const override { return Engine::postgresql; }
    bool broken() const override { return PQstatus(conn_) != CONNECTION_OK; }

protected:
    std::unique_ptr<Cursor> compile(const char *sql) override {
        // The counter gives every statement a name that is unique on this connection: velkor_1,
        // velkor_2 and so on.
        std::string name = "velkor_" + std::to_string(++prepared_);
        Result prepared(PQprepare(conn_, name.c_str(), dollar_parameters(sql).c_str(), 0, nullptr));
        check_result(prepared.get(), conn_, "prepare");
        // Describing the statement gives the server's parameter count. For "?1 ... ?2" the cursor
        // gets two slots.
        Result described(PQdescribePrepared(conn_, name.c_str()));
        check_result(described.get(), conn_, "prepare");
        return std::make_unique<PostgresCursor>(conn_, name, PQnparams(described.get()), changes_);
    }

private:
    PGconn *conn_ = nullptr;
    int prepared_ = 0;
    int changes_ = 0;
};

}  // namespace

const bool postgresql_engine_built = true;

std::unique_ptr<Connection> open_postgresql(const std::string &uri) {
    return std::make_unique<PostgresConnection>(uri);
}

}  // namespace velkor::server
