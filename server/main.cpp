// velkor-server: the community service and the data documents, in one process.
#include <csignal>
#include <cstdio>
#include <exception>
#include <thread>

#include <pthread.h>

#include "server/server_settings.h"
#include "server/velkor_server.h"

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

    // SIGINT and SIGTERM are taken by one waiting thread (every other thread blocks them), which
    // stops the server outside of any signal handler.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    try {
        VelkorServer server(settings);
        server.bind();
        std::thread waiter([&] {
            int received = 0;
            sigwait(&stop_signals, &received);
            if (received == SIGINT || received == SIGTERM) server.stop();
        });
        // The database URI may carry a password: only the engine is logged.
        if (server.database().engine() == Engine::postgresql)
            std::fprintf(stderr, "velkor-server: serving %s (PostgreSQL database)\n", server.base_url().c_str());
        else
            std::fprintf(stderr, "velkor-server: serving %s (data folder %s)\n", server.base_url().c_str(),
                         settings.data_dir.c_str());
        server.listen();
        // listen() also returns when the server fails; wake the waiter so it can be joined.
        pthread_kill(waiter.native_handle(), SIGTERM);
        waiter.join();
        std::fprintf(stderr, "velkor-server: stopped\n");
    } catch (const std::exception &error) {
        std::fprintf(stderr, "velkor-server: %s\n", error.what());
        return 1;
    }
    return 0;
}
