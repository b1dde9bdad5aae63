#pragma once

#include <QDialog>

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
// right. Accepted after a successful login or registration, rejected when closed.
class LoginDialog : public QDialog {
    Q_OBJECT
public:
    explicit LoginDialog(CommunityClient *client, QWidget *parent = nullptr);

    QLineEdit *username_edit() const { return username_; }
    QLineEdit *password_edit() const { return password_; }
    QPushButton *login_button() const { return login_button_; }
    QPushButton *register_button() const { return register_button_; }

private:
    QWidget *_build_brand_panel();
    QWidget *_build_form_panel();
    void _submit(bool register_account);

    CommunityClient *client_;
    QLineEdit *username_ = nullptr;
    QLineEdit *password_ = nullptr;
    QPushButton *login_button_ = nullptr;
    QPushButton *register_button_ = nullptr;
};

}  // namespace velkor
