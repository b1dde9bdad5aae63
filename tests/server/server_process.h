#pragma once

#include <string>
#include <vector>

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

namespace velkor::test {

// A velkor-server process (the built program) on a free 127.0.0.1 port. The port is read from the
// line the program prints once it serves.
class ServerProcess {
public:
    ServerProcess(const std::string &database, const std::string &data_dir) : database_(database), data_dir_(data_dir) {
        start();
    }
    ~ServerProcess() { kill(); }

    void start() {
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.setReadChannel(QProcess::StandardError);
        QStringList args{QStringLiteral("--port"),          QStringLiteral("0"),
                         QStringLiteral("--threads"),       QStringLiteral("16"),
                         QStringLiteral("--password-cost"), QStringLiteral("min"),
                         QStringLiteral("--data-dir"),      QString::fromStdString(data_dir_)};
        // "" runs it on its SQLite file in the data folder.
        if (!database_.empty()) args << QStringLiteral("--database") << QString::fromStdString(database_);
        // Tests write far more often than people: the write budgets are off.
        for (const char *kind : {"posts", "comments", "likes", "reports"})
            for (const char *per : {"", "-per-address"})
                args << QStringLiteral("--%1-per-hour%2").arg(QLatin1String(kind), QLatin1String(per))
                     << QStringLiteral("0");
        process_.start(QStringLiteral(VELKOR_SERVER_PATH), args);
        QByteArray seen;
        static const QRegularExpression serving(QStringLiteral("serving (http://127\\.0\\.0\\.1:[0-9]+)"));
        // Bounded so that a program that never serves fails the test instead of hanging it.
        for (int waited = 0; waited < 600 && process_.state() != QProcess::NotRunning; ++waited) {
            process_.waitForReadyRead(100);
            seen += process_.readAllStandardError();
            auto match = serving.match(QString::fromUtf8(seen));
            if (match.hasMatch()) {
                base_url_ = match.captured(1).toStdString();
                log_ = seen.toStdString();
                return;
            }
        }
        log_ = seen.toStdString();
    }

    // SIGKILL: no chance to finish anything in flight.
    void kill() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished(10000);
        base_url_.clear();
    }

    // SIGTERM; true when it ended within the time.
    bool terminate(int timeout_ms = 60000) {
        process_.terminate();
        const bool ended = process_.waitForFinished(timeout_ms);
        base_url_.clear();
        return ended;
    }
    bool exited_cleanly() const {
        return process_.state() == QProcess::NotRunning && process_.exitStatus() == QProcess::NormalExit &&
               process_.exitCode() == 0;
    }
    // Everything it has written to stderr so far.
    const std::string &all_stderr() {
        log_ += process_.readAllStandardError().toStdString();
        return log_;
    }

    bool serving() const { return !base_url_.empty(); }
    const std::string &base_url() const { return base_url_; }
    const std::string &start_log() const { return log_; }  // what it printed while starting

private:
    std::string database_;
    std::string data_dir_;
    QProcess process_;
    std::string base_url_;
    std::string log_;
};

}  // namespace velkor::test
