// How the velkor-server program stops: when a parent that started it with
// --stop-on-stdin-close closes the pipe, or on SIGTERM; without the option the end of standard
// input changes nothing (a service started from a shell with no input keeps running).
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velkor::test {
namespace {

// Starts the program on a free port; true once it says it serves.
bool start(QProcess &p, const QString &data_dir, const QStringList &extra, QByteArray &log) {
    p.setReadChannel(QProcess::StandardError);
    p.start(QStringLiteral(VELKOR_SERVER_PATH),
            QStringList{"--port", "0", "--password-cost", "min", "--data-dir", data_dir} + extra);
    static const QRegularExpression serving(QStringLiteral("serving http://127\\.0\\.0\\.1:[0-9]+"));
    for (int waited = 0; waited < 300 && p.state() != QProcess::NotRunning; ++waited) {
        p.waitForReadyRead(100);
        log += p.readAllStandardError();
        if (serving.match(QString::fromUtf8(log)).hasMatch()) return true;
    }
    return false;
}

TEST(ServerStop, TheEndOfItsInputStopsItOnlyWhenAskedAndEveryStopIsClean) {
    QTemporaryDir dir;
    QProcess asked, not_asked;
    QByteArray asked_log, not_asked_log;
    ASSERT_TRUE(start(asked, dir.filePath("a"), {"--stop-on-stdin-close"}, asked_log)) << asked_log.toStdString();
    ASSERT_TRUE(start(not_asked, dir.filePath("b"), {}, not_asked_log)) << not_asked_log.toStdString();

    asked.closeWriteChannel();
    not_asked.closeWriteChannel();
    ASSERT_TRUE(asked.waitForFinished(10000)) << "the end of its input did not stop it";
    asked_log += asked.readAllStandardError();
    EXPECT_EQ(asked.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(asked.exitCode(), 0);
    EXPECT_TRUE(asked_log.contains("velkor-server: stopped")) << asked_log.toStdString();

    EXPECT_FALSE(not_asked.waitForFinished(1000)) << "stopped at the end of its input without the option";
    not_asked.terminate();
    ASSERT_TRUE(not_asked.waitForFinished(10000));
    not_asked_log += not_asked.readAllStandardError();
    EXPECT_EQ(not_asked.exitCode(), 0);
    EXPECT_TRUE(not_asked_log.contains("velkor-server: stopped")) << not_asked_log.toStdString();
}

}  // namespace
}  // namespace velkor::test
