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

    void reject() override;

private:
    QWidget *_build_brand_panel();
    QWidget *_build_form_panel();
    void _submit(bool register_account);
    void _set_busy(bool busy, const QString &text = {});
    void _finish(bool register_account, const QVariant &response);
    void _fail(bool register_account, const QString &text);

    CommunityClient *client_;
    QLineEdit *username_ = nullptr;
    QLineEdit *password_ = nullptr;
    QPushButton *login_button_ = nullptr;
    QPushButton *register_button_ = nullptr;
    QLabel *busy_label_ = nullptr;
    bool busy_ = false;
    int request_ = 0;  // the current request; answers of earlier ones are dropped
    WorkerSet workers_{this};
};

}  // namespace velkor
