#pragma once

// Driving the test display as a person would: xdotool for windows, pointer and keys, and the
// screen's pixels read back through Qt.

#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QScreen>
#include <QStringList>
#include <QThread>

namespace velkor::test {

// Runs a program and returns its trimmed standard output (empty after 5 s without an end).
inline QString run(const QString &program, const QStringList &args) {
    QProcess process;
    process.start(program, args);
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Where the X pointer is now.
inline QPoint pointer_location() {
    int x = -1, y = -1;
    for (const QString &line : run("xdotool", {"getmouselocation", "--shell"}).split('\n')) {
        if (line.startsWith("X=")) x = line.mid(2).toInt();
        if (line.startsWith("Y=")) y = line.mid(2).toInt();
    }
    return {x, y};
}

// The first visible window whose name matches `pattern`, waiting up to `ms`; empty when none.
inline QString wait_for_window(const QString &pattern, int ms = 15000) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        const QString ids = run("xdotool", {"search", "--onlyvisible", "--name", pattern});
        if (!ids.isEmpty()) return ids.split('\n').first();
        QThread::msleep(50);
    }
    return {};
}

// Waits until no visible window matches `pattern`; true when that happened within `ms`.
inline bool wait_for_window_gone(const QString &pattern, int ms = 5000) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        if (run("xdotool", {"search", "--onlyvisible", "--name", pattern}).isEmpty()) return true;
        QThread::msleep(50);
    }
    return false;
}

// The window's rectangle on the screen; empty when it cannot be read.
inline QRect window_geometry(const QString &id) {
    QRect rect;
    for (const QString &line : run("xdotool", {"getwindowgeometry", "--shell", id}).split('\n')) {
        const QString name = line.section('=', 0, 0);
        const int value = line.section('=', 1).toInt();
        if (name == "X") rect.moveLeft(value);
        if (name == "Y") rect.moveTop(value);
        if (name == "WIDTH") rect.setWidth(value);
        if (name == "HEIGHT") rect.setHeight(value);
    }
    return rect;
}

// A click as a person makes it: move there, press, hold for `hold_ms`, release.
inline void click_at(const QPoint &point, int button = 1, int hold_ms = 150) {
    // No --sync: it waits for a motion, which never comes when the pointer is there already.
    run("xdotool", {"mousemove", QString::number(point.x()), QString::number(point.y())});
    QThread::msleep(50);
    run("xdotool", {"mousedown", QString::number(button)});
    QThread::msleep(hold_ms);
    run("xdotool", {"mouseup", QString::number(button)});
}

// The whole screen as it is shown now.
inline QImage grab_screen() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

// Waits until `cond` holds, processing this process's events meanwhile so that windows of the
// test itself keep painting; false after `ms`.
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

// A key press and release with a pause between them, sent to the window that has the focus.
inline void press_key(const QString &key, int hold_ms = 80) {
    run("xdotool", {"keydown", key});
    QThread::msleep(hold_ms);
    run("xdotool", {"keyup", key});
}

inline bool looks_like(QColor a, QColor b, int tolerance = 40) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < tolerance;
}

// Vertical runs [top, bottom] of pixels of `colour` in column x between y0 and y1, at least
// `min_length` long: how a test finds a flat-coloured control whose place comes from the layout.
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

// velkor-server with the sample data on a free loopback port, for as long as the object lives.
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
