#pragma once

// Helpers for driving the real program on the test display: xdotool as a person would use it
// (press, pause, release), window geometry, pixels of the screen, and the local service.

#include <cstdlib>
#include <functional>
#include <optional>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QScreen>
#include <QThread>

namespace velkor::test {

inline QString run_tool(const QString &program, const QStringList &args) {
    QProcess process;
    process.start(program, args);
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Processes this process's events while waiting, so windows of the test itself keep painting.
inline bool wait_for(const std::function<bool()> &cond, int ms) {
    QDeadlineTimer deadline(ms);
    while (!cond()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}

inline void pause_ms(int ms) {
    wait_for([] { return false; }, ms);
}

// The first visible window whose name matches `pattern`; empty when none appears within `ms`.
inline QString wait_for_window(const QString &pattern, int ms = 15000) {
    QString found;
    wait_for(
        [&] {
            const QString ids = run_tool("xdotool", {"search", "--onlyvisible", "--name", pattern});
            if (!ids.isEmpty()) found = ids.split('\n').first();
            return !found.isEmpty();
        },
        ms);
    return found;
}

// The window's position and size on the screen.
inline QRect window_geometry(const QString &id) {
    const QString text = run_tool("xdotool", {"getwindowgeometry", id});
    const auto m = QRegularExpression(R"(Position: (-?\d+),(-?\d+).*Geometry: (\d+)x(\d+))",
                                      QRegularExpression::DotMatchesEverythingOption)
                       .match(text);
    if (!m.hasMatch()) return {};
    return QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
}

// A left click as a person makes it: move, press, a short pause, release.
inline void click_at(QPoint p) {
    run_tool("xdotool", {"mousemove", QString::number(p.x()), QString::number(p.y())});
    pause_ms(60);
    run_tool("xdotool", {"mousedown", "1"});
    pause_ms(80);
    run_tool("xdotool", {"mouseup", "1"});
}

inline void press_key(const QString &key) {
    run_tool("xdotool", {"keydown", key});
    pause_ms(80);
    run_tool("xdotool", {"keyup", key});
}

inline QImage grab_screen() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

inline bool looks_like(QColor a, QColor b, int tolerance = 40) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < tolerance;
}

// Vertical runs [top, bottom] of pixels of `colour` in column x between y0 and y1, at least
// `min_length` long: how the tests find a flat-coloured control whose position comes from the
// layout.
inline std::vector<std::pair<int, int>> colour_runs(const QImage &image, int x, int y0, int y1, QColor colour,
                                                   int min_length = 12) {
    std::vector<std::pair<int, int>> runs;
    int start = -1;
    for (int y = y0; y <= y1 + 1; ++y) {
        const bool match = y <= y1 && looks_like(image.pixelColor(x, y), colour, 12);
        if (match && start < 0) start = y;
        if (!match && start >= 0) {
            if (y - start >= min_length) runs.emplace_back(start, y - 1);
            start = -1;
        }
    }
    return runs;
}

// Pixels within `rect` close to `colour`.
inline int count_colour(const QImage &image, const QRect &rect, QColor colour, int tolerance = 30) {
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (looks_like(image.pixelColor(x, y), colour, tolerance)) ++n;
    return n;
}

// velkor-server with the sample data on a free loopback port.
class LocalService {
public:
    LocalService(const QString &program, const QString &sample_dir, const QString &data_dir) {
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(program, {"--host", "127.0.0.1", "--port", "0", "--data-dir", data_dir, "--analysis",
                                 sample_dir + "/analysis.json", "--static", sample_dir + "/static.json",
                                 "--password-cost", "min"});
        QByteArray log;
        wait_for(
            [&] {
                process_.waitForReadyRead(50);
                log += process_.readAllStandardError();
                const auto m = QRegularExpression(R"(serving (http://127\.0\.0\.1:\d+))").match(QString::fromUtf8(log));
                if (m.hasMatch()) url_ = m.captured(1);
                return !url_.isEmpty() || process_.state() == QProcess::NotRunning;
            },
            10000);
    }
    ~LocalService() {
        process_.terminate();
        if (!process_.waitForFinished(3000)) process_.kill();
    }
    QString url() const { return url_; }

private:
    QProcess process_;
    QString url_;
};

}  // namespace velkor::test
