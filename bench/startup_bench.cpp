// Start-up time of the real program: from launching it with no stored login to the moment its
// login dialog is mapped on the X display. Run it under a display (for example through
// tests/support/run-with-xvfb).
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

// Xlib's macros (Status, Bool, ...) clash with Qt's names: include it after Qt.
#include <X11/Xlib.h>

namespace {

constexpr const char *LOGIN_TITLE = "Velkor 登录";

std::string window_name(Display *display, Window window) {
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    std::string name;
    if (XGetWindowProperty(display, window, net_name, 0, 256, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        name.assign(reinterpret_cast<char *>(data), count);
        XFree(data);
    }
    return name;
}

// Waits for a top-level window titled LOGIN_TITLE to be mapped; false after `timeout`.
bool wait_for_login_map(Display *display, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && window_name(display, event.xmap.window) == LOGIN_TITLE) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

void BM_StartupToLoginDialog(benchmark::State &state) {
    static int argc = 1;
    static char name[] = "bench_startup";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);  // QProcess wants an application object
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        state.SkipWithError("no X display (run under Xvfb)");
        return;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    for (auto _ : state) {
        QTemporaryDir data;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VELKOR_APP_DATA_DIR", data.path());
        env.insert("VELKOR_APP_API_URL", "http://127.0.0.1:9");
        env.insert("VELKOR_DATA_API_URL", "http://127.0.0.1:9");
        env.insert("QT_QPA_PLATFORM", "xcb");
        QProcess program;
        program.setProcessEnvironment(env);
        auto started = std::chrono::steady_clock::now();
        program.start(QStringLiteral(VELKOR_APP_PATH), {});
        bool shown = wait_for_login_map(display, std::chrono::seconds(20));
        auto elapsed = std::chrono::steady_clock::now() - started;
        program.kill();
        program.waitForFinished(3000);
        if (!shown) {
            state.SkipWithError("the login dialog did not appear");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    }
    XCloseDisplay(display);
}
BENCHMARK(BM_StartupToLoginDialog)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
