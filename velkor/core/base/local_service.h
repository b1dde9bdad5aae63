#pragma once

#include <atomic>
#include <memory>

#include <QObject>
#include <QString>
#include <QStringList>

class QProcess;

namespace velkor {

struct AppConfig;

// What answers at a service address.
enum class ServiceProbe {
    nothing,  // no connection: nobody listens there
    velkor,   // a Velkor service
    other,    // something else listens there (or it took the connection and did not answer)
};

// Asks `base_url` once who it is (blocking, any thread). A Velkor service answers GET
// /api/v1/me without a login with status 401 and a JSON object carrying an "error" text.
ServiceProbe probe_service(const QString &base_url, int timeout_ms = 2000);

// Where and how the program's own service runs.
struct LocalServiceSetup {
    QString host = QStringLiteral("127.0.0.1");
    int port = 8790;
    QString program;     // velkor-server
    QString sample_dir;  // analysis.json, static.json and pictures/
    QString data_dir;    // the service's database, uploaded pictures and server.log
    int start_timeout_ms = 10000;
    QStringList extra_arguments;

    QString base_url() const;
    QString log_path() const;
};

// The installed setup: velkor-server beside the program (in a build tree the one the build made),
// the sample set below the resource root (in a build tree the build's sample/ folder), the data
// in the user's data folder (Linux: $XDG_DATA_HOME/velkor-server; Windows:
// %LOCALAPPDATA%\Velkor\server).
LocalServiceSetup default_local_service_setup(const AppConfig &config);

// The program's own velkor-server. start() finds out whether a Velkor service already answers at
// the address (then it is used as it is), and otherwise starts one with a pipe on its standard
// input and waits until it answers; it reports ready() or failed() on the thread that owns the
// object, doing its blocking work on the thread pool. stop() ends only a service this object
// started: it closes the pipe (the service stops itself as on SIGTERM), waits, and kills it as a
// last resort. A crash of the program closes the pipe too.
class LocalService : public QObject {
    Q_OBJECT
public:
    static constexpr int STOP_WAIT_MS = 5000;

    explicit LocalService(LocalServiceSetup setup, QObject *parent = nullptr);
    ~LocalService() override;

    const LocalServiceSetup &setup() const { return setup_; }
    QString base_url() const { return setup_.base_url(); }
    bool busy() const { return busy_; }
    bool started_here() const;
    // Whether the service serves the sample set's stand-in pictures below /sample-assets.
    bool serves_pictures() const { return serves_pictures_; }

    void start();
    void stop();

signals:
    void ready(bool started_here);
    void failed(const QString &text);

private:
    void _probed(ServiceProbe probe, bool pictures);
    void _launch();
    void _answered(ServiceProbe probe);
    void _fail(const QString &text);
    QString _port_taken_text() const;

    LocalServiceSetup setup_;
    QProcess *process_ = nullptr;
    bool busy_ = false;
    bool serves_pictures_ = false;
    std::shared_ptr<std::atomic<bool>> gave_up_;  // the started process ended while waited for
};

}  // namespace velkor
