/*
 * Unpacks a Windows build and runs its processes under Wine for tests. find_wine picks a wine64
 * binary, and unpack extracts the package zip into a fresh folder under `work`. make_environment
 * then fills `env` with a private prefix, home, preload and log path. boot, wine_run and
 * wineserver each start a process with that `env`. unpack has to come before make_environment,
 * because the environment's paths are built from `work`, and unpack is what sets it.
 */
#include "support/wine_package.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace velkor::test {

// The two fixed paths are tried in order, so /usr/lib/wine/wine64 wins when both exist; an empty
// result is how callers learn Wine is absent.
QString find_wine() {
    for (const QString &candidate : {QStringLiteral("/usr/lib/wine/wine64"), QStringLiteral("/usr/bin/wine64")})
        if (QFile::exists(candidate)) return candidate;
    return {};
}

// Copies `path` because QString::replace changes its object; /tmp/a b becomes Z:\tmp\a b.
QString winpath(const QString &path) { return QStringLiteral("Z:") + QString(path).replace('/', '\\'); }

QString WinePackage::unpack(const QString &build_dir, const QString &work_dir) {
    // Sorting by name makes first() the same choice on every run when several zips match.
    const QStringList zips = QDir(build_dir).entryList({"velkor-*-win64.zip"}, QDir::Files, QDir::Name);
    if (zips.isEmpty()) return "no Windows package in " + build_dir + " (scripts/build-windows)";
    work = work_dir;
    // Clears anything an earlier run left, so the prefix and home made next start empty.
    QDir(work).removeRecursively();
    QDir().mkpath(work + "/home");
    const QString unpacked = work + "/下载 folder";
    QDir().mkpath(unpacked);
    QProcess unzip;
    unzip.setWorkingDirectory(unpacked);
    // cmake -E tar xf extracts into the process's working directory, the folder made just above.
    unzip.start("cmake", {"-E", "tar", "xf", build_dir + "/" + zips.first()});
    // Both a run over 60 s and a non-zero exit code give the error text.
    if (!unzip.waitForFinished(60000) || unzip.exitCode() != 0) return "cannot unpack " + zips.first();
    const QStringList folders = QDir(unpacked).entryList({"velkor-*-win64"}, QDir::Dirs);
    // Zero or several matching folders both fail, because program_dir must name exactly one.
    if (folders.size() != 1) return "the package did not unpack into one velkor-*-win64 folder";
    program_dir = unpacked + "/" + folders.first();
    return {};
}

void WinePackage::make_environment(const QString &preload) {
    env.insert("WINEPREFIX", work + "/prefix");
    env.insert("HOME", work + "/home");
    env.insert("WINEDEBUG", "-all");
    env.insert("WINEARCH", "win64");
    // Wine's override syntax: an empty value disables mscoree and mshtml, and =d disables the menu
    // builder and the debugger.
    env.insert("WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d");
    const QString others = env.value("LD_PRELOAD");
    // Any LD_PRELOAD from the system environment is kept after `preload`. With others set to
    // libx.so, the value is preload:libx.so.
    env.insert("LD_PRELOAD", preload + (others.isEmpty() ? "" : ":" + others));
    env.insert("VELKOR_AMX_PERMISSION_LOG", work + "/amx_permission.log");
}

qint64 WinePackage::boot() const {
    QElapsedTimer timer;
    timer.start();
    // A non-zero exit or a timeout of 180 s gives -1 instead of a time.
    return wine_run({"wineboot", "--init"}, 180000) == 0 ? timer.elapsed() : -1;
}

int WinePackage::wine_run(const QStringList &args, int ms) const {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(wine, args);
    // On timeout it returns at once, without waiting for the wineserver.
    if (!p.waitForFinished(ms)) return -1;
    // The wait for the prefix's other processes uses the same budget, so a call can take up to
    // twice `ms`.
    wineserver({"-w"}, ms);
    // A crash counts as -1, like a timeout.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

void WinePackage::wineserver(const QStringList &args, int ms) const {
    QProcess p;
    p.setProcessEnvironment(env);
    // wineserver is taken from the wine binary's own directory, so both come from the same
    // install.
    p.start(QFileInfo(wine).dir().filePath("wineserver"), args);
    // The result is not checked: a wineserver still running after `ms` goes unreported.
    p.waitForFinished(ms);
}

}  // namespace velkor::test
