/*
 * Starts or finds the local service and reports when it answers. start() probes the address on the
 * thread pool: an answering service is reused, an address held by anything else fails, and a free
 * one makes _launch run the server program and poll from another pool task until it answers, exits
 * or times out. Results return through WorkerSignals on the object's own thread, where _probed and
 * _answered emit ready() or failed(). The shared gave_up_ flag lets the process signals and stop()
 * end that polling early.
 */
#include "velkor/core/base/local_service.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include "velkor/core/base/config.h"
#include "velkor/core/base/http_client.h"
#include "velkor/core/base/json_io.h"
#include "velkor/core/base/workers.h"

namespace velkor {

namespace {

// Caps the body each probe reads; only the status and a short JSON error are looked at.
constexpr qint64 PROBE_BODY_LIMIT = 64 * 1024;
constexpr int POLL_INTERVAL_MS = 100;

// A picture of the sample set: a service that serves it serves the stand-in pictures.
constexpr const char *SAMPLE_PICTURE_PROBE =
    "/sample-assets/latest/game/assets/maps/tft/icons/champions/tft17_jhin_square.tft_set17.png";

// One GET in a fresh session without the environment's proxy or cookies; an HttpError becomes
// nullopt, with its failure kind copied into `failure` when one is given, and other exceptions
// pass through.
std::optional<HttpResponse> get(const QString &url, int timeout_ms, HttpFailure *failure) {
    HttpSession session(HttpSessionOptions{.use_environment_proxy = false, .keep_cookies = false});
    HttpRequest request;
    request.url = url;
    request.timeout_ms = timeout_ms;
    request.max_body_bytes = PROBE_BODY_LIMIT;
    try {
        return session.perform(request);
    } catch (const HttpError &error) {
        if (failure) *failure = error.failure();
        return std::nullopt;
    }
}

// True only for a 200 reply within two seconds; any failure or other status gives false.
bool serves_sample_pictures(const QString &base_url) {
    auto response = get(base_url + QString::fromLatin1(SAMPLE_PICTURE_PROBE), 2000, nullptr);
    return response && response->status == 200;
}

QString program_name() {
#if defined(Q_OS_WIN)
    return QStringLiteral("velkor-server.exe");
#else
    return QStringLiteral("velkor-server");
#endif
}

// The program beside the executable wins when that file exists; otherwise the compiled-in build
// path, else that same beside path, or the bare name when no application object exists. _launch
// reports a path that is not a file.
QString find_server_program() {
    if (QCoreApplication::instance()) {
        QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(program_name());
        if (QFileInfo(beside).isFile()) return beside;
    }
#ifdef VELKOR_BUILD_SERVER_PATH
    return QStringLiteral(VELKOR_BUILD_SERVER_PATH);
#else
    return QCoreApplication::instance() ? QDir(QCoreApplication::applicationDirPath()).filePath(program_name())
                                        : program_name();
#endif
}

// The installed folder counts only when it holds analysis.json.
QString find_sample_dir(const AppConfig &config) {
    const QDir installed(QDir(config.resource_root).filePath(QStringLiteral("sample")));
    if (installed.exists(QStringLiteral("analysis.json"))) return installed.absolutePath();
#ifdef VELKOR_BUILD_SAMPLE_DIR
    return QStringLiteral(VELKOR_BUILD_SAMPLE_DIR);
#else
    return installed.absolutePath();
#endif
}

// An unset LOCALAPPDATA or XDG_DATA_HOME falls back to the usual folder below the home directory.
QString server_data_dir() {
#if defined(Q_OS_WIN)
    QString base = qEnvironmentVariable("LOCALAPPDATA");
    if (base.isEmpty()) base = QDir::home().filePath(QStringLiteral("AppData/Local"));
    return QDir(base).filePath(QStringLiteral("Velkor/server"));
#elif defined(Q_OS_MACOS)
    return QDir::home().filePath(QStringLiteral("Library/Application Support/velkor-server"));
#else
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty()) base = QDir::home().filePath(QStringLiteral(".local/share"));
    return QDir(base).filePath(QStringLiteral("velkor-server"));
#endif
}

QString native(const QString &path) { return QDir::toNativeSeparators(path); }

}  // namespace

// Starts as `other`, so any failure kind but cannot_connect reads as something else holding the
// address. Only a 401 whose body is a JSON object with a non-empty "error" text counts as the
// service; a 200, a 404 or a 401 with an HTML body gives `other`.
ServiceProbe probe_service(const QString &base_url, int timeout_ms) {
    HttpFailure failure = HttpFailure::other;
    auto response = get(base_url + QStringLiteral("/api/v1/me"), timeout_ms, &failure);
    if (!response) return failure == HttpFailure::cannot_connect ? ServiceProbe::nothing : ServiceProbe::other;
    if (response->status != 401) return ServiceProbe::other;
    auto body = parse_json(response->body, nullptr, 64);
    if (!body || !body->is_object() || json_text(*body, "error").isEmpty()) return ServiceProbe::other;
    return ServiceProbe::velkor;
}

QString LocalServiceSetup::base_url() const { return QStringLiteral("http://%1:%2").arg(host).arg(port); }

QString LocalServiceSetup::log_path() const { return QDir(data_dir).filePath(QStringLiteral("server.log")); }

LocalServiceSetup default_local_service_setup(const AppConfig &config) {
    LocalServiceSetup setup;
    setup.host = QString::fromLatin1(DEFAULT_SERVICE_HOST);
    setup.port = DEFAULT_SERVICE_PORT;
    setup.program = find_server_program();
    setup.sample_dir = find_sample_dir(config);
    setup.data_dir = server_data_dir();
    return setup;
}

LocalService::LocalService(LocalServiceSetup setup, QObject *parent)
    : QObject(parent), setup_(std::move(setup)), gave_up_(std::make_shared<std::atomic<bool>>(false)) {}

LocalService::~LocalService() { stop(); }

bool LocalService::started_here() const { return process_ && process_->state() != QProcess::NotRunning; }

// busy_ turns calls made during a probe or launch into no-ops. The task answers with a list: the
// probe as an int, then whether pictures are served, checked only when the service was found.
void LocalService::start() {
    if (busy_) return;
    if (started_here()) {
        emit ready(true);
        return;
    }
    busy_ = true;
    const QString url = base_url();
    auto *worker = Worker::from([url] {
        const ServiceProbe probe = probe_service(url);
        return QVariantList{int(probe), probe == ServiceProbe::velkor && serves_sample_pictures(url)};
    });
    connect(worker->worker_signals(), &WorkerSignals::succeeded, this, [this](const QVariant &v) {
        const QVariantList result = v.toList();
        _probed(ServiceProbe(result.value(0).toInt()), result.value(1).toBool());
    });
    start_worker(worker);
}

// `nothing` means the address is free, so a server is launched; ready(false) marks a service found
// rather than started here.
void LocalService::_probed(ServiceProbe probe, bool pictures) {
    if (probe == ServiceProbe::velkor) {
        busy_ = false;
        serves_pictures_ = pictures;
        emit ready(false);
    } else if (probe == ServiceProbe::other) {
        _fail(_port_taken_text());
    } else {
        _launch();
    }
}

void LocalService::_launch() {
    if (!QFileInfo(setup_.program).isFile()) {
        _fail(QStringLiteral("找不到本机服务程序 %1，无法启动本机服务。请重新安装 Velkor，或改用共享服务。")
                  .arg(native(setup_.program)));
        return;
    }
    if (!QDir().mkpath(setup_.data_dir)) {
        _fail(QStringLiteral("无法创建本机服务的数据文件夹 %1。").arg(native(setup_.data_dir)));
        return;
    }
    QStringList arguments{QStringLiteral("--host"),
                          setup_.host,
                          QStringLiteral("--port"),
                          QString::number(setup_.port),
                          QStringLiteral("--data-dir"),
                          setup_.data_dir,
                          QStringLiteral("--stop-on-stdin-close")};
    // The two files are passed only as a pair; a folder with just one of them gets neither option.
    const QDir sample(setup_.sample_dir);
    if (sample.exists(QStringLiteral("analysis.json")) && sample.exists(QStringLiteral("static.json")))
        arguments << QStringLiteral("--analysis") << sample.filePath(QStringLiteral("analysis.json"))
                  << QStringLiteral("--static") << sample.filePath(QStringLiteral("static.json"));
    const bool pictures = sample.exists(QStringLiteral("pictures"));
    if (pictures) arguments << QStringLiteral("--pictures") << sample.filePath(QStringLiteral("pictures"));
    arguments << setup_.extra_arguments;

    // A fresh flag per launch: the previous stop() set the old one, which would end the new wait
    // at once.
    delete process_;
    gave_up_ = std::make_shared<std::atomic<bool>>(false);
    process_ = new QProcess(this);
    process_->setStandardOutputFile(setup_.log_path(), QIODevice::Append);
    process_->setStandardErrorFile(setup_.log_path(), QIODevice::Append);
    auto gave_up = gave_up_;
    // Only FailedToStart ends the wait here; a process that starts and then crashes emits finished
    // instead.
    connect(process_, &QProcess::errorOccurred, this, [gave_up](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) gave_up->store(true);
    });
    connect(process_, &QProcess::finished, this, [gave_up] { gave_up->store(true); });
    process_->start(setup_.program, arguments);
    serves_pictures_ = pictures;

    const QString url = base_url();
    const int timeout_ms = setup_.start_timeout_ms;
    // Each probe waits at most one second and a refused connection is followed by 100 ms, so a
    // 10000 ms timeout allows about a hundred quick attempts. Any answer but `nothing`, even
    // `other`, ends the loop at once.
    auto *worker = Worker::from([url, timeout_ms, gave_up] {
        QDeadlineTimer deadline(timeout_ms);
        while (!gave_up->load() && !deadline.hasExpired()) {
            const ServiceProbe probe = probe_service(url, 1000);
            if (probe != ServiceProbe::nothing) return int(probe);
            QThread::msleep(POLL_INTERVAL_MS);
        }
        return int(ServiceProbe::nothing);
    });
    connect(worker->worker_signals(), &WorkerSignals::succeeded, this,
            [this](const QVariant &v) { _answered(ServiceProbe(v.toInt())); });
    start_worker(worker);
}

// Checks run in order: a foreign answer, a process that never started, one that already exited
// (its exit code shown), else a timeout shown in whole seconds, so 2500 ms reads as 2. stop() runs
// before failed() so no half-started process stays behind.
void LocalService::_answered(ServiceProbe probe) {
    if (probe == ServiceProbe::velkor) {
        busy_ = false;
        emit ready(started_here());
        return;
    }
    const QString log = native(setup_.log_path());
    QString text;
    if (probe == ServiceProbe::other)
        text = _port_taken_text();  // another program took the port meanwhile
    else if (process_->error() == QProcess::FailedToStart)
        text = QStringLiteral("无法运行本机服务程序 %1。").arg(native(setup_.program));
    else if (process_->state() == QProcess::NotRunning)
        text = QStringLiteral("本机服务启动后立即退出了（退出码 %1）。详情请看日志 %2。")
                   .arg(process_->exitCode())
                   .arg(log);
    else
        text =
            QStringLiteral("本机服务 %1 秒内没有响应。详情请看日志 %2。").arg(setup_.start_timeout_ms / 1000).arg(log);
    stop();
    _fail(text);
}

// Clearing busy_ lets start() be retried after a failure.
void LocalService::_fail(const QString &text) {
    busy_ = false;
    serves_pictures_ = false;
    emit failed(text);
}

QString LocalService::_port_taken_text() const {
    return QStringLiteral(
               "本机端口 %1 已被其他程序占用，无法启动本机服务。请关闭占用它的程序后重新打开 Velkor，或改用共享服务。")
        .arg(setup_.port);
}

// Blocks the calling thread for up to STOP_WAIT_MS plus one second; setting the flag first ends
// any polling task still waiting on this process.
void LocalService::stop() {
    if (!process_) return;
    gave_up_->store(true);
    if (process_->state() != QProcess::NotRunning) {
        // The service stops itself once its standard input ends.
        process_->closeWriteChannel();
        if (!process_->waitForFinished(STOP_WAIT_MS)) {
            process_->kill();
            process_->waitForFinished(1000);
        }
    }
}

}  // namespace velkor
