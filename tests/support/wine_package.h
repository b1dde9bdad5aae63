#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace velkor::test {

// wine64 of this machine; empty when Wine is not installed.
QString find_wine();

// A Unix path as Wine's Z: drive names it.
QString winpath(const QString &path);

// The Windows package as a user meets it: its zip unpacked into a folder whose name holds a space
// and Chinese characters, and a fresh 64-bit Wine prefix for its processes.
struct WinePackage {
    QString wine = find_wine();
    QString work;         // the run's folder, emptied by unpack()
    QString program_dir;  // the unpacked velkor-*-win64 folder
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

    // Empties `work_dir` and unpacks the first velkor-*-win64.zip (by name) of `build_dir` there. Returns what went
    // wrong, or an empty text.
    QString unpack(const QString &build_dir, const QString &work_dir);

    // The prefix and home in `work`, no debugger (a crash ends the process with Wine's message
    // instead of waiting for a click), and `preload` (the AMX permission object) in every Wine
    // process, which logs its answers to amx_permission.log in `work`.
    void make_environment(const QString &preload);

    // wineboot --init and a wait for the prefix's wineserver; the milliseconds it took, or -1.
    qint64 boot() const;

    // Runs `wine ARGS` in the prefix and waits for its wineserver; the exit code, or -1 when it
    // did not end within `ms`.
    int wine_run(const QStringList &args, int ms) const;

    // Runs wineserver with `args` (-w waits for the prefix's processes, -k ends them).
    void wineserver(const QStringList &args, int ms = 60000) const;
};

}  // namespace velkor::test
