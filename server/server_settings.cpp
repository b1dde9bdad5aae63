/*
 * Builds the service's ServerSettings in three layers: the struct's defaults and the default data
 * folder, then the VELKOR_SERVER_ environment variables, then the command-line arguments, so a
 * later source overwrites an earlier one field by field. Every whole number passes through
 * parse_int with bounds for its option, and any bad value throws std::invalid_argument quoting the
 * text. The per-hour write limits and the token settings are listed once in NUMBER_OPTIONS, and
 * both the environment pass and the argument loop read that table, so one entry there serves both
 * sources.
 */
#include "server/server_settings.h"

#include "server/client_address.h"
#include "server/database.h"

#include <QString>
#include <QtGlobal>
#include <cstdlib>
#include <map>
#include <stdexcept>

namespace velkor::server {

namespace {

// Yields null for a variable that is unset and for one set to an empty value, so callers treat
// both as absent and keep the default.
const char *env(const char *name) {
#ifdef _WIN32
    // Windows keeps the environment in UTF-16; its narrow copy is in the ANSI code page, which
    // would garble a non-ASCII folder name. The UTF-8 values live as long as the process.
    static std::map<std::string, std::string> utf8;
    // qEnvironmentVariable gives an empty QString both for an unset variable and for an empty one.
    const QString value = qEnvironmentVariable(name);
    if (value.isEmpty()) return nullptr;
    return (utf8[name] = value.toStdString()).c_str();
#else
    // The same rule as the Windows branch: only a non-empty value counts.
    const char *value = std::getenv(name);
    return value && *value ? value : nullptr;
#endif
}

// Accepts a text only when std::stol consumes all of it and the value lies within [min, max]. For
// example, "8080" with bounds 0..65535 gives 8080, while "80x", "" and "70000" all throw "invalid
// port: …". Leading spaces are consumed by stol, so " 12" passes; a trailing space fails.
int parse_int(const std::string &text, const char *what, int min, int max) {
    size_t used = 0;
    long value = 0;
    try {
        value = std::stol(text, &used);
    } catch (const std::exception &) {
        // stol throws for text with no digits and for text beyond the range of long; a zero count
        // sends both cases to the same message below.
        used = 0;
    }
    if (used == 0 || used != text.size() || value < min || value > max)
        throw std::invalid_argument(std::string("invalid ") + what + ": " + text);
    // The range check above guarantees that narrowing from long to int loses nothing.
    return int(value);
}

// Only these two exact lower-case words are accepted; "Interactive" throws.
PasswordCost parse_cost(const std::string &text) {
    if (text == "interactive") return PasswordCost::interactive;
    if (text == "min") return PasswordCost::min;
    throw std::invalid_argument("invalid password cost (interactive or min): " + text);
}

void add_trusted_proxy(ServerSettings &s, const std::string &text) {
    // An empty result from canonical_address counts as no address. The list keeps the canonical
    // form, which is the form it is compared in.
    std::string address = canonical_address(text);
    if (address.empty()) throw std::invalid_argument("invalid proxy address: " + text);
    s.trusted_proxies.push_back(address);
}

// "a,b,c": several proxies in one environment variable.
void add_trusted_proxies(ServerSettings &s, const std::string &list) {
    // Splits on commas and skips empty pieces. For "a,b": a is added and start becomes 2; find
    // returns npos, so "b" runs to the end and start becomes 4, past the size of 3, ending the
    // loop. "a,,b," also adds only a and b. Spaces are not trimmed, so " b" reaches
    // canonical_address as written.
    size_t start = 0;
    // The <= lets the piece after the last comma be read; an empty list runs once and adds
    // nothing.
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        if (end > start) add_trusted_proxy(s, list.substr(start, end - start));
        start = end + 1;
    }
}

// Upper bound for every count limit; the lower bound of 0 means no limit.
constexpr int MAX_ATTEMPT_LIMIT = 1'000'000;
// 86,400 seconds. The apply lambdas multiply by this long long, so the largest value of 3650 days
// gives 315,360,000 seconds, computed in long long.
constexpr long long DAY_SECONDS = 24 * 60 * 60;

// An option that sets one whole number, with its environment variable, the name of its value
// for a message, its bounds and where the value goes.
struct NumberOption {
    // option is the command-line flag, variable its environment name, and what the label used in
    // an error message.
    const char *option, *variable, *what;
    int min, max;
    // The lambdas capture nothing, so they convert to this plain function pointer, which keeps the
    // table constexpr.
    void (*apply)(ServerSettings &, int);
};

// Each entry is read twice: by parse_server_settings from its environment variable, and again when
// its flag appears in the arguments. Adding a row covers both sources. Bounds: 0..1,000,000 for
// write counts, 0..3650 days for token times, 0..100,000 tokens.
constexpr NumberOption NUMBER_OPTIONS[] = {
    {"--posts-per-hour", "VELKOR_SERVER_POSTS_PER_HOUR", "post count", 0, MAX_ATTEMPT_LIMIT,
     [](ServerSettings &s, int v) { s.limits.posts_per_account.limit = v; }},
    {"--posts-per-hour-per-address", "VELKOR_SERVER_POSTS_PER_HOUR_PER_ADDRESS", "post count", 0, MAX_ATTEMPT_LIMIT,
     [](ServerSettings &s, int v) { s.limits.posts_per_address.limit = v; }},
    {"--comments-per-hour", "VELKOR_SERVER_COMMENTS_PER_HOUR", "comment count", 0, MAX_ATTEMPT_LIMIT,
     [](ServerSettings &s, int v) { s.limits.comments_per_account.limit = v; }},
    {"--comments-per-hour-per-address", "VELKOR_SERVER_COMMENTS_PER_HOUR_PER_ADDRESS", "comment count", 0,
     MAX_ATTEMPT_LIMIT, [](ServerSettings &s, int v) { s.limits.comments_per_address.limit = v; }},
    {"--likes-per-hour", "VELKOR_SERVER_LIKES_PER_HOUR", "like count", 0, MAX_ATTEMPT_LIMIT,
     [](ServerSettings &s, int v) { s.limits.likes_per_account.limit = v; }},
    {"--likes-per-hour-per-address", "VELKOR_SERVER_LIKES_PER_HOUR_PER_ADDRESS", "like count", 0, MAX_ATTEMPT_LIMIT,
     [](ServerSettings &s, int v) { s.limits.likes_per_address.limit = v; }},
    {"--reports-per-hour", "VELKOR_SERVER_REPORTS_PER_HOUR", "report count", 0, MAX_ATTEMPT_LIMIT,
     [](ServerSettings &s, int v) { s.limits.reports_per_account.limit = v; }},
    {"--reports-per-hour-per-address", "VELKOR_SERVER_REPORTS_PER_HOUR_PER_ADDRESS", "report count", 0,
     MAX_ATTEMPT_LIMIT, [](ServerSettings &s, int v) { s.limits.reports_per_address.limit = v; }},
    {"--token-idle-days", "VELKOR_SERVER_TOKEN_IDLE_DAYS", "token idle days", 0, 3650,
     [](ServerSettings &s, int v) { s.tokens.idle_seconds = v * DAY_SECONDS; }},
    {"--token-lifetime-days", "VELKOR_SERVER_TOKEN_LIFETIME_DAYS", "token lifetime days", 0, 3650,
     [](ServerSettings &s, int v) { s.tokens.lifetime_seconds = v * DAY_SECONDS; }},
    {"--tokens-per-account", "VELKOR_SERVER_TOKENS_PER_ACCOUNT", "token count", 0, 100000,
     [](ServerSettings &s, int v) { s.tokens.max_per_account = v; }},
};

// Exact match on the flag; null sends the option on to the explicit else-if chain in
// parse_server_settings.
const NumberOption *number_option(const std::string &option) {
    for (const NumberOption &o : NUMBER_OPTIONS)
        if (option == o.option) return &o;
    return nullptr;
}

}  // namespace

// The first non-empty variable wins. With HOME=/home/u and no XDG_DATA_HOME the result is
// /home/u/.local/share/velkor-server. On Windows an absent LOCALAPPDATA falls through to the same
// checks. The last fallback is relative to the working directory.
std::string default_server_data_dir() {
#ifdef _WIN32
    if (const char *local = env("LOCALAPPDATA")) return std::string(local) + "/velkor-server";
#endif
    if (const char *xdg = env("XDG_DATA_HOME")) return std::string(xdg) + "/velkor-server";
    if (const char *home = env("HOME")) return std::string(home) + "/.local/share/velkor-server";
    return "velkor-server-data";
}

// The defaults quoted in this text are not read from ServerSettings or CommunityLimits; a changed
// default has to be edited here by hand.
std::string server_usage() {
    return "usage: velkor-server [options]\n"
           "  --host ADDRESS         listen address (VELKOR_SERVER_HOST, default 127.0.0.1)\n"
           "  --port N               listen port, 0 for any free one (VELKOR_SERVER_PORT, default 8790)\n"
           "  --data-dir DIR         database and images (VELKOR_SERVER_DATA_DIR)\n"
           "  --database URL         sqlite:PATH or postgresql://USER@HOST:PORT/NAME (VELKOR_SERVER_DATABASE,\n"
           "                         default sqlite: velkor.db in the data folder)\n"
           "  --analysis FILE        analysis file to publish as comps (VELKOR_SERVER_ANALYSIS)\n"
           "  --static FILE          static definitions to publish (VELKOR_SERVER_STATIC)\n"
           "  --published DIR        folder with meta.json, static.json, comps.json (VELKOR_SERVER_PUBLISHED)\n"
           "  --pictures DIR         stand-in pictures served below /sample-assets (VELKOR_SERVER_PICTURES)\n"
           "  --threads N            request threads (VELKOR_SERVER_THREADS, default 16)\n"
           "  --max-connections N    open connections at most (VELKOR_SERVER_MAX_CONNECTIONS, default 4096)\n"
           "  --connections-per-address N\n"
           "                         open connections from one address (VELKOR_SERVER_CONNECTIONS_PER_ADDRESS,\n"
           "                         default 64)\n"
           "  --threads-per-address N\n"
           "                         request threads one address may hold at once (VELKOR_SERVER_THREADS_PER_ADDRESS,\n"
           "                         default half of the request threads)\n"
           "  --password-cost COST   interactive or min, min only for tests (VELKOR_SERVER_PASSWORD_COST)\n"
           "  --max-image-mb N       largest accepted post image (VELKOR_SERVER_MAX_IMAGE_MB, default 5)\n"
           "  --login-attempts-per-account N\n"
           "                         wrong passwords for one user name within the login window, 0 for no limit\n"
           "                         (VELKOR_SERVER_LOGIN_ATTEMPTS_PER_ACCOUNT, default 10)\n"
           "  --login-attempts-per-address N\n"
           "                         failed logins from one address within the login window, 0 for no limit\n"
           "                         (VELKOR_SERVER_LOGIN_ATTEMPTS_PER_ADDRESS, default 100)\n"
           "  --login-window-minutes N\n"
           "                         (VELKOR_SERVER_LOGIN_WINDOW_MINUTES, default 15)\n"
           "  --registrations-per-address N\n"
           "                         new accounts from one address per hour, 0 for no limit\n"
           "                         (VELKOR_SERVER_REGISTRATIONS_PER_ADDRESS, default 20)\n"
           "  --upload-quota-mb N    image megabytes one user may upload per 24 hours, 0 for no limit\n"
           "                         (VELKOR_SERVER_UPLOAD_QUOTA_MB, default 50)\n"
           "  --posts-per-hour N, --comments-per-hour N, --likes-per-hour N, --reports-per-hour N\n"
           "                         writes of one account within an hour, 0 for no limit (defaults 30, 200, 600,\n"
           "                         60; VELKOR_SERVER_POSTS_PER_HOUR and so on)\n"
           "  --posts-per-hour-per-address N, --comments-per-hour-per-address N,\n"
           "  --likes-per-hour-per-address N, --reports-per-hour-per-address N\n"
           "                         writes from one address within an hour, 0 for no limit (defaults 120, 1000,\n"
           "                         3000, 300; VELKOR_SERVER_POSTS_PER_HOUR_PER_ADDRESS and so on)\n"
           "  --token-idle-days N    a sign-in unused this long ends, 0 for never (VELKOR_SERVER_TOKEN_IDLE_DAYS,\n"
           "                         default 30)\n"
           "  --token-lifetime-days N\n"
           "                         a sign-in ends this long after the login, 0 for never\n"
           "                         (VELKOR_SERVER_TOKEN_LIFETIME_DAYS, default 180)\n"
           "  --tokens-per-account N sign-ins one account keeps, the oldest ends first, 0 for no limit\n"
           "                         (VELKOR_SERVER_TOKENS_PER_ACCOUNT, default 20)\n"
           "  --trusted-proxy ADDRESS\n"
           "                         a proxy whose X-Real-IP header names the client; repeatable\n"
           "                         (VELKOR_SERVER_TRUSTED_PROXIES, comma-separated; default none)\n"
           "  --access-log           log one line per request (method, path, status) to stderr\n"
           "  --stop-on-stdin-close  stop as on SIGTERM when standard input reaches its end (for a parent\n"
           "                         process that starts the service and holds a pipe to it)\n";
}

ServerSettings parse_server_settings(const std::vector<std::string> &args) {
    ServerSettings s;
    // Set before the environment is read, so VELKOR_SERVER_DATA_DIR or --data-dir can replace it.
    s.data_dir = default_server_data_dir();
    if (const char *v = env("VELKOR_SERVER_HOST")) s.host = v;
    if (const char *v = env("VELKOR_SERVER_PORT")) s.port = parse_int(v, "port", 0, 65535);
    if (const char *v = env("VELKOR_SERVER_DATA_DIR")) s.data_dir = v;
    if (const char *v = env("VELKOR_SERVER_DATABASE")) s.database = v;
    if (const char *v = env("VELKOR_SERVER_ANALYSIS")) s.analysis_path = v;
    if (const char *v = env("VELKOR_SERVER_STATIC")) s.static_path = v;
    if (const char *v = env("VELKOR_SERVER_PUBLISHED")) s.published_dir = v;
    if (const char *v = env("VELKOR_SERVER_PICTURES")) s.pictures_dir = v;
    // The same bounds as --threads below; every variable here uses the bounds of its flag.
    if (const char *v = env("VELKOR_SERVER_THREADS")) s.threads = parse_int(v, "thread count", 1, 1024);
    if (const char *v = env("VELKOR_SERVER_MAX_CONNECTIONS"))
        s.max_connections = size_t(parse_int(v, "connection count", 16, 1 << 20));
    if (const char *v = env("VELKOR_SERVER_CONNECTIONS_PER_ADDRESS"))
        s.max_connections_per_address = size_t(parse_int(v, "connection count", 1, 1 << 20));
    if (const char *v = env("VELKOR_SERVER_THREADS_PER_ADDRESS"))
        s.threads_per_address = parse_int(v, "thread count", 1, 1024);
    if (const char *v = env("VELKOR_SERVER_PASSWORD_COST")) s.password_cost = parse_cost(v);
    if (const char *v = env("VELKOR_SERVER_MAX_IMAGE_MB"))
        s.max_image_bytes = size_t(parse_int(v, "image size", 1, 64)) << 20;
    if (const char *v = env("VELKOR_SERVER_LOGIN_ATTEMPTS_PER_ACCOUNT"))
        s.limits.login_per_account.limit = parse_int(v, "attempt count", 0, MAX_ATTEMPT_LIMIT);
    if (const char *v = env("VELKOR_SERVER_LOGIN_ATTEMPTS_PER_ADDRESS"))
        s.limits.login_per_address.limit = parse_int(v, "attempt count", 0, MAX_ATTEMPT_LIMIT);
    // One value sets the window of both login limits, in seconds: 15 minutes gives 900, up to 1440
    // minutes.
    if (const char *v = env("VELKOR_SERVER_LOGIN_WINDOW_MINUTES"))
        s.limits.login_per_account.window_seconds = s.limits.login_per_address.window_seconds =
            60 * parse_int(v, "login window", 1, 24 * 60);
    if (const char *v = env("VELKOR_SERVER_REGISTRATIONS_PER_ADDRESS"))
        s.limits.registrations_per_address.limit = parse_int(v, "registration count", 0, MAX_ATTEMPT_LIMIT);
    if (const char *v = env("VELKOR_SERVER_UPLOAD_QUOTA_MB"))
        s.limits.upload_quota_bytes = size_t(parse_int(v, "upload quota", 0, 1 << 20)) << 20;
    // Unlike the other settings, proxies accumulate: each --trusted-proxy adds to this list rather
    // than replacing it.
    if (const char *v = env("VELKOR_SERVER_TRUSTED_PROXIES")) add_trusted_proxies(s, v);
    // The table fields are not touched by the fixed variables above, so this pass can come after
    // them.
    for (const NumberOption &o : NUMBER_OPTIONS)
        if (const char *v = env(o.variable)) o.apply(s, parse_int(v, o.what, o.min, o.max));

    // Two flags stand alone; every other option consumes the next argument as its value, even one
    // that begins with "--".
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &option = args[i];
        if (option == "--access-log") {
            s.access_log = true;
            continue;
        }
        if (option == "--stop-on-stdin-close") {
            s.stop_on_stdin_close = true;
            continue;
        }
        // Any option other than the two flags, when it is the last argument, gets this error, an
        // unknown one included, before it could reach "unknown option".
        if (i + 1 >= args.size()) throw std::invalid_argument("missing value for " + option);
        const std::string &value = args[++i];
        // Table options are looked up first; the remaining flags are matched in the chain below.
        if (const NumberOption *o = number_option(option))
            o->apply(s, parse_int(value, o->what, o->min, o->max));
        else if (option == "--host")
            s.host = value;
        else if (option == "--port")
            s.port = parse_int(value, "port", 0, 65535);
        else if (option == "--data-dir")
            s.data_dir = value;
        else if (option == "--database")
            s.database = value;
        else if (option == "--analysis")
            s.analysis_path = value;
        else if (option == "--static")
            s.static_path = value;
        else if (option == "--published")
            s.published_dir = value;
        else if (option == "--pictures")
            s.pictures_dir = value;
        else if (option == "--threads")
            s.threads = parse_int(value, "thread count", 1, 1024);
        else if (option == "--max-connections")
            s.max_connections = size_t(parse_int(value, "connection count", 16, 1 << 20));
        else if (option == "--connections-per-address")
            s.max_connections_per_address = size_t(parse_int(value, "connection count", 1, 1 << 20));
        else if (option == "--threads-per-address")
            s.threads_per_address = parse_int(value, "thread count", 1, 1024);
        else if (option == "--password-cost")
            s.password_cost = parse_cost(value);
        else if (option == "--max-image-mb")
            s.max_image_bytes = size_t(parse_int(value, "image size", 1, 64)) << 20;
        else if (option == "--login-attempts-per-account")
            s.limits.login_per_account.limit = parse_int(value, "attempt count", 0, MAX_ATTEMPT_LIMIT);
        else if (option == "--login-attempts-per-address")
            s.limits.login_per_address.limit = parse_int(value, "attempt count", 0, MAX_ATTEMPT_LIMIT);
        else if (option == "--login-window-minutes")
            s.limits.login_per_account.window_seconds = s.limits.login_per_address.window_seconds =
                60 * parse_int(value, "login window", 1, 24 * 60);
        else if (option == "--registrations-per-address")
            s.limits.registrations_per_address.limit = parse_int(value, "registration count", 0, MAX_ATTEMPT_LIMIT);
        else if (option == "--upload-quota-mb")
            s.limits.upload_quota_bytes = size_t(parse_int(value, "upload quota", 0, 1 << 20)) << 20;
        else if (option == "--trusted-proxy")
            add_trusted_proxy(s, value);
        else
            throw std::invalid_argument("unknown option " + option);
    }
    // env never yields an empty host, but --host "" can.
    if (s.host.empty()) throw std::invalid_argument("empty listen address");
    if (!s.database.empty()) parse_database_url(s.database, {});  // refuses a malformed URL now
    return s;
}

}  // namespace velkor::server
