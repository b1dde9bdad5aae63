#pragma once

#include <QDialog>

#include "velkor/core/base/workers.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace velkor {

class CommunityClient;

// A modal pop-up with one message and one button.
class MessageDialog : public QDialog {
    Q_OBJECT
public:
    MessageDialog(const QString &title, const QString &text, QWidget *parent = nullptr);
};

// The login window: brand panel on the left, user name, password, login and register on the
// right. Accepted after a successful login or registration, rejected when closed. The request runs
// off the interface thread; while it waits both buttons are disabled and a line says so, and
// closing the dialog drops its answer.
//
// Below the buttons a line names the service the dialog signs in to ("本机服务" or its address);
// where the choice is open, "更换" shows a field for the address of a shared service, with
// "连接" and "本机服务". The dialog only asks: whoever owns the choice answers through
// set_service() and the status line.
class LoginDialog : public QDialog {
    Q_OBJECT
public:
    explicit LoginDialog(CommunityClient *client, QWidget *parent = nullptr);

    QLineEdit *username_edit() const { return username_; }
    QLineEdit *password_edit() const { return password_; }
    QPushButton *login_button() const { return login_button_; }
    QPushButton *register_button() const { return register_button_; }
    QLabel *busy_label() const { return busy_label_; }
    bool busy() const { return busy_; }
    QLabel *service_label() const { return service_label_; }
    QPushButton *change_service_button() const { return change_service_button_; }
    QLineEdit *address_edit() const { return address_edit_; }
    QPushButton *connect_button() const { return connect_button_; }
    QPushButton *local_service_button() const { return local_service_button_; }

    // The service signed in to: `address` empty means the program's own local service.
    // `changeable` offers "更换".
    void set_service(const QString &address, bool changeable);
    // While the service is being started or reached, the buttons wait and the line says so.
    void set_service_busy(bool busy, const QString &text = {});
    // A problem with the service, in the status line until the next attempt.
    void show_service_problem(const QString &text);

    void reject() override;

signals:
    void shared_service_requested(const QString &address);
    void local_service_requested();

private:
    QWidget *_build_brand_panel();
    QWidget *_build_form_panel();
    void _submit(bool register_account);
    QWidget *_build_service_rows(QWidget *parent);
    void _set_busy(bool busy, const QString &text = {});
    void _set_status(const QString &text, const char *kind);
    void _finish(bool register_account, const QVariant &response);
    void _fail(bool register_account, const QString &text);

    CommunityClient *client_;
    QLineEdit *username_ = nullptr;
    QLineEdit *password_ = nullptr;
    QPushButton *login_button_ = nullptr;
    QPushButton *register_button_ = nullptr;
    QLabel *busy_label_ = nullptr;
    QLabel *service_label_ = nullptr;
    QPushButton *change_service_button_ = nullptr;
    QWidget *service_row_ = nullptr;
    QWidget *address_row_ = nullptr;
    QLineEdit *address_edit_ = nullptr;
    QPushButton *connect_button_ = nullptr;
    QPushButton *local_service_button_ = nullptr;
    bool busy_ = false;
    bool service_busy_ = false;
    int request_ = 0;  // the current request; answers of earlier ones are dropped
    WorkerSet workers_{this};
};

}  // namespace velkor
