#pragma once

#include <QString>
#include <QTemporaryDir>

#include "velkor/core/base/config.h"

namespace velkor::test {

// A temporary per-user data folder installed as the process configuration for one test; the
// previous configuration comes back when it goes out of scope.
class TempDataDir {
public:
    TempDataDir();
    ~TempDataDir();

    QString path() const { return dir_.path(); }
    QString file(const QString &relative) const { return dir_.filePath(relative); }
    const AppConfig &config() const { return config_; }

private:
    QTemporaryDir dir_;
    AppConfig config_;
    AppConfig previous_;
};

// Writes `bytes` to `path`, creating folders; fails the test on error.
void write_test_file(const QString &path, const QByteArray &bytes);

// The file's content, or an empty array when missing.
QByteArray read_test_file(const QString &path);

}  // namespace velkor::test
