#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "server/community_limits.h"
#include "server/security.h"

namespace velkor::server {

// What the service is told at start. Command-line options override environment variables, which
// override the defaults.
struct ServerSettings {
    std::string host = "127.0.0.1";      // loopback unless asked otherwise
    int port = 8790;                     // 0 picks a free port
    std::string data_dir;                // database and uploaded images
    std::string database;                // "sqlite:PATH" or a postgresql:// URI; empty: velkor.db in data_dir
    std::string analysis_path;           // analysis file the data documents are published from
    std::string static_path;             // static definitions served as static.json
    std::string published_dir;           // or: a folder holding meta.json, static.json, comps.json
    std::string pictures_dir;            // stand-in pictures for the sample data (make-sample-pictures)
    int threads = 16;                    // request threads; they run whole requests only
    std::size_t max_connections = 4096;  // kept below the descriptor limit
    std::size_t max_connections_per_address = 64;
    int threads_per_address = 0;  // request threads one address may hold at once; 0: half of them
    int head_timeout_ms = 5000;   // a request head must be in within this
    int body_timeout_ms = 10000;  // and its body within this after it (longer for large bodies)
    PasswordCost password_cost = PasswordCost::interactive;
    size_t max_image_bytes = 5 * 1024 * 1024;
    bool access_log = false;
    bool stop_on_stdin_close = false;  // the end of standard input stops the service
    CommunityLimits limits;            // login, registration, upload and write budgets
    TokenLifetimes tokens;             // how long a sign-in lasts, how many an account keeps
    // Proxies (such as nginx) whose X-Real-IP header names the client, in canonical form; from
    // any other peer the header is ignored. None by default.
    std::vector<std::string> trusted_proxies;
};

// The default data folder: $XDG_DATA_HOME/velkor-server, else ~/.local/share/velkor-server; on
// Windows %LOCALAPPDATA%\velkor-server.
std::string default_server_data_dir();

// Reads the environment, then the arguments (without the program name). Throws
// std::invalid_argument with a message for the user on a bad option or value.
ServerSettings parse_server_settings(const std::vector<std::string> &args);

// The usage text printed for --help and after a bad option.
std::string server_usage();

}  // namespace velkor::server
