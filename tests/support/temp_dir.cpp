/*
 * Points the process configuration at a fresh temporary folder for one test and puts the earlier
 * one back on destruction. It also writes files, creating their folders and failing the test on
 * error, and reads files.
 */
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace velkor::test {

// previous_ is copied before the variable changes, so it still holds the configuration that came
// before.
TempDataDir::TempDataDir() : previous_(velkor::config()) {
    qputenv("VELKOR_APP_DATA_DIR", dir_.path().toUtf8());
    config_ = compute_config();
    install_config(config_);
}

TempDataDir::~TempDataDir() {
    // The config is restored in the body, but the folder itself is removed only afterwards, when
    // dir_ is destroyed.
    qputenv("VELKOR_APP_DATA_DIR", previous_.app_data_dir.toUtf8());
    install_config(previous_);
}

void write_test_file(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // ASSERT in a void function returns from this function only, so callers go on running after a
    // failure.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray read_test_file(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

}  // namespace velkor::test
