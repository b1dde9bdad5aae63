// velkor-server: the community service and the data documents, in one process.
#include <csignal>
#include <cstdio>
#include <exception>
#include <thread>

#include "server/server_settings.h"
#include "server/velkor_server.h"

namespace {

velkor::server::VelkorServer *running = nullptr;

void stop_on_signal(int) {
    if (running) running->stop();
}

}  // namespace

int main(int argc, char **argv) {
    using namespace velkor::server;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const auto &arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::fputs(server_usage().c_str(), stdout);
            return 0;
        }
    }
    ServerSettings settings;
    try {
        settings = parse_server_settings(args);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "velkor-server: %s\n%s", error.what(), server_usage().c_str());
        return 2;
    }
    try {
        VelkorServer server(settings);
        int port = server.bind();
        running = &server;
        std::signal(SIGINT, stop_on_signal);
        std::signal(SIGTERM, stop_on_signal);
        std::fprintf(stderr, "velkor-server: serving %s (data folder %s)\n", server.base_url().c_str(),
                     settings.data_dir.c_str());
        (void)port;
        server.listen();
        running = nullptr;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "velkor-server: %s\n", error.what());
        return 1;
    }
    return 0;
}
