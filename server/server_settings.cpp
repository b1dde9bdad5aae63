#include "server/server_settings.h"

#include "server/database.h"

#include <cstdlib>
#include <stdexcept>

namespace velkor::server {

namespace {

const char *env(const char *name) {
    const char *value = std::getenv(name);
    return value && *value ? value : nullptr;
}

int parse_int(const std::string &text, const char *what, int min, int max) {
    size_t used = 0;
    long value = 0;
    try {
        value = std::stol(text, &used);
    } catch (const std::exception &) {
        used = 0;
    }
    if (used == 0 || used != text.size() || value < min || value > max)
        throw std::invalid_argument(std::string("invalid ") + what + ": " + text);
    return int(value);
}

PasswordCost parse_cost(const std::string &text) {
    if (text == "interactive") return PasswordCost::interactive;
    if (text == "min") return PasswordCost::min;
    throw std::invalid_argument("invalid password cost (interactive or min): " + text);
}

}  // namespace

std::string default_server_data_dir() {
    if (const char *xdg = env("XDG_DATA_HOME")) return std::string(xdg) + "/velkor-server";
    if (const char *home = env("HOME")) return std::string(home) + "/.local/share/velkor-server";
    return "velkor-server-data";
}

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
           "  --threads N            request threads (VELKOR_SERVER_THREADS, default 64)\n"
           "  --password-cost COST   interactive or min, min only for tests (VELKOR_SERVER_PASSWORD_COST)\n"
           "  --max-image-mb N       largest accepted post image (VELKOR_SERVER_MAX_IMAGE_MB, default 5)\n"
           "  --access-log           log one line per request (method, path, status) to stderr\n";
}

ServerSettings parse_server_settings(const std::vector<std::string> &args) {
    ServerSettings s;
    s.data_dir = default_server_data_dir();
    if (const char *v = env("VELKOR_SERVER_HOST")) s.host = v;
    if (const char *v = env("VELKOR_SERVER_PORT")) s.port = parse_int(v, "port", 0, 65535);
    if (const char *v = env("VELKOR_SERVER_DATA_DIR")) s.data_dir = v;
    if (const char *v = env("VELKOR_SERVER_DATABASE")) s.database = v;
    if (const char *v = env("VELKOR_SERVER_ANALYSIS")) s.analysis_path = v;
    if (const char *v = env("VELKOR_SERVER_STATIC")) s.static_path = v;
    if (const char *v = env("VELKOR_SERVER_PUBLISHED")) s.published_dir = v;
    if (const char *v = env("VELKOR_SERVER_THREADS")) s.threads = parse_int(v, "thread count", 1, 1024);
    if (const char *v = env("VELKOR_SERVER_PASSWORD_COST")) s.password_cost = parse_cost(v);
    if (const char *v = env("VELKOR_SERVER_MAX_IMAGE_MB")) s.max_image_bytes = size_t(parse_int(v, "image size", 1, 64)) << 20;

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &option = args[i];
        if (option == "--access-log") {
            s.access_log = true;
            continue;
        }
        if (i + 1 >= args.size()) throw std::invalid_argument("missing value for " + option);
        const std::string &value = args[++i];
        if (option == "--host") s.host = value;
        else if (option == "--port") s.port = parse_int(value, "port", 0, 65535);
        else if (option == "--data-dir") s.data_dir = value;
        else if (option == "--database") s.database = value;
        else if (option == "--analysis") s.analysis_path = value;
        else if (option == "--static") s.static_path = value;
        else if (option == "--published") s.published_dir = value;
        else if (option == "--threads") s.threads = parse_int(value, "thread count", 1, 1024);
        else if (option == "--password-cost") s.password_cost = parse_cost(value);
        else if (option == "--max-image-mb") s.max_image_bytes = size_t(parse_int(value, "image size", 1, 64)) << 20;
        else throw std::invalid_argument("unknown option " + option);
    }
    if (s.host.empty()) throw std::invalid_argument("empty listen address");
    if (!s.database.empty()) parse_database_url(s.database, {});  // refuses a malformed URL now
    return s;
}

}  // namespace velkor::server
