// velkor-server: the community service and the data documents, in one process.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <winsock2.h>  // before windows.h, which the service's headers bring in too
#include <windows.h>

#include <QString>
#else
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#endif

#include "server/server_settings.h"
#include "server/velkor_server.h"

namespace {

using namespace velkor::server;

// Every way of stopping (a signal, a console event, the end of standard input) goes through here.
// A stop asked for before the server serves, or while it starts, is repeated until listen() has
// returned, so none is lost; the caller returns only then.
class Stopper {
public:
    void attach(VelkorServer &server) {
        std::lock_guard<std::mutex> lock(mutex_);
        server_ = &server;
    }
    // After listen() has returned: later stops have nothing to do.
    void detach() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            server_ = nullptr;
        }
        detached_.notify_all();
    }
    void stop() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (server_) {
            server_->stop();
            detached_.wait_for(lock, std::chrono::milliseconds(50));
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable detached_;
    VelkorServer *server_ = nullptr;
};

// Outlives main(): the threads that wait for input or a console event are never joined.
Stopper &stopper() {
    static Stopper *one = new Stopper;
    return *one;
}

#ifdef _WIN32

// Ctrl+C and Ctrl+Break stop the service. Closing the console, logging off and shutting down end
// the process as soon as the handler returns, so the handler waits until serving has stopped.
BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT: stopper().stop(); return TRUE;
        default: return FALSE;
    }
}

void watch_stdin_end() {
    std::thread([] {
        const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
        char buffer[512];
        DWORD got = 0;
        while (input != INVALID_HANDLE_VALUE && input != nullptr &&
               ::ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got > 0) {}
        stopper().stop();
    }).detach();
}

#else

void watch_stdin_end() {
    std::thread([] {
        char buffer[512];
        for (;;) {
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got > 0 || (got < 0 && errno == EINTR)) continue;
            break;
        }
        stopper().stop();
    }).detach();
}

#endif

int run(const std::vector<std::string> &args) {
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

#ifdef _WIN32
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
#else
    // SIGINT and SIGTERM are taken by one waiting thread (every other thread blocks them), which
    // stops the server outside of any signal handler.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
#endif

    try {
        VelkorServer server(settings);
        server.bind();
        stopper().attach(server);
#ifndef _WIN32
        std::thread waiter([&] {
            int received = 0;
            sigwait(&stop_signals, &received);
            stopper().stop();
        });
#endif
        if (settings.stop_on_stdin_close) watch_stdin_end();
        // The database URI may carry a password: only the engine is logged.
        if (server.database().engine() == Engine::postgresql)
            std::fprintf(stderr, "velkor-server: serving %s (PostgreSQL database)\n", server.base_url().c_str());
        else
            std::fprintf(stderr, "velkor-server: serving %s (data folder %s)\n", server.base_url().c_str(),
                         settings.data_dir.c_str());
        server.listen();
        stopper().detach();
#ifndef _WIN32
        // listen() also returns when the server fails; wake the waiter so it can be joined. The
        // signal is blocked and taken by the waiter's sigwait: it ends the wait, not the thread.
        pthread_kill(waiter.native_handle(), SIGTERM);  // NOLINT(bugprone-bad-signal-to-kill-thread)
        waiter.join();
#endif
        std::fprintf(stderr, "velkor-server: stopped\n");
    } catch (const std::exception &error) {
        stopper().detach();
        std::fprintf(stderr, "velkor-server: %s\n", error.what());
        return 1;
    }
    return 0;
}

}  // namespace

#ifdef _WIN32
// The arguments as UTF-16, passed on as UTF-8 (the narrow argv is in the ANSI code page, which
// would garble a non-ASCII folder name); messages go out as UTF-8 too.
int wmain(int argc, wchar_t **argv) {
    ::SetConsoleOutputCP(CP_UTF8);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(QString::fromWCharArray(argv[i]).toStdString());
    return run(args);
}
#else
int main(int argc, char **argv) { return run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
