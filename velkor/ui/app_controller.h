#pragma once

#include <QObject>
#include <QPointer>

namespace velkor {

class CommunityClient;
class LoginDialog;
class MainWindow;

// Decides at start whether the login dialog or the main window is shown, opens the main window
// after login and returns to the login dialog on logout, or when the service ends the sign-in.
class AppController : public QObject {
    Q_OBJECT
public:
    explicit AppController(CommunityClient *client, QObject *parent = nullptr);
    ~AppController() override;

    // Checks the stored login against the service (blocking) and schedules the first window.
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
    CommunityClient *client_;
    QPointer<LoginDialog> login_dialog_;
    QPointer<MainWindow> main_window_;
};

// The application-wide style sheet: tool tips, message boxes and input dialogs in the dark look.
extern const char *const APP_STYLE;

// Builds the application, shows the login dialog or the main window, runs the event loop.
int main(int argc, char **argv);

}  // namespace velkor
