#pragma once

// Driving the test display as a person would: xdotool for windows, pointer and keys, and the
// screen's pixels read back through Qt.

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QProcess>
#include <QRect>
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

}  // namespace velkor::test
