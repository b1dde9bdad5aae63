#pragma once

#include <optional>

#include <QObject>
#include <QPointer>

#include "velkor/core/base/config.h"
#include "velkor/core/base/local_service.h"
#include "velkor/core/base/workers.h"

namespace velkor {

class CommunityClient;
class LoginDialog;
class MainWindow;

// The services the program can sign in to: its own local one, or a shared one whose address the
// user gave (kept in `address_file`). `address_fixed`: VELKOR_APP_API_URL named the service, so
// the dialog offers no choice.
struct ServiceRoutes {
    LocalServiceSetup local;
    QString address_file;
    bool address_fixed = false;
};

// Decides at start whether the login dialog or the main window is shown, opens the main window
// after login and returns to the login dialog on logout, or when the service ends the sign-in.
class AppController : public QObject {
    Q_OBJECT
public:
    explicit AppController(CommunityClient *client, QObject *parent = nullptr);
    ~AppController() override;

    // Lets the program choose its service (before start()): the shared address of the file, else
    // its own local service, brought up when it is needed. Without this call the client's
    // address is used as it stands.
    void use_services(ServiceRoutes routes);
    // Stops the local service if the program started it.
    void stop_services();
    LocalService *local_service() const { return local_; }
    QString shared_address() const { return shared_url_; }

    // Checks the stored login against the service (blocking) and schedules the first window. On
    // the local service the dialog opens at once and the check follows once the service answers.
    void start();
    void show_login();
    void show_main_window();
    void logout();
    // The service refused the held sign-in while the main window is open: signs out, shows the
    // login dialog and tells the user why. Does nothing without a main window.
    void session_expired();

    LoginDialog *login_dialog() const;
    MainWindow *main_window() const;

private:
    bool _uses_local() const;
    void _start_local();
    void _local_ready();
    void _local_failed(const QString &text);
    void _switch_to_shared(const QString &text);
    void _shared_answered(const QString &url, ServiceProbe probe);
    void _switch_to_local();
    void _apply_service(const QString &shared_url);
    void _check_shared();
    void _show_service_in_dialog();

    CommunityClient *client_;
    std::optional<ServiceRoutes> routes_;
    AppConfig base_config_;  // the configuration before a service was chosen
    LocalService *local_ = nullptr;
    QString shared_url_;  // empty: the local service
    WorkerSet workers_{this};
    QPointer<LoginDialog> login_dialog_;
    QPointer<MainWindow> main_window_;
};

// Builds the application, shows the login dialog or the main window, runs the event loop.
int main(int argc, char **argv);

}  // namespace velkor
