#pragma once

// Small helpers for driving the Xvfb display with xdotool and waiting on conditions.

#include <functional>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QThread>

namespace velkor::test {

inline bool xdotool(const QStringList &args) {
    QProcess p;
    p.start("xdotool", args);
    return p.waitForFinished(5000) && p.exitCode() == 0;
}

// Processes events until `cond` holds or `timeout_ms` passes; true when it held.
inline bool wait_until(const std::function<bool()> &cond, int timeout_ms = 3000) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > timeout_ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

// Lets events settle for a short while (used to show that something did NOT happen).
inline void settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

}  // namespace velkor::test
