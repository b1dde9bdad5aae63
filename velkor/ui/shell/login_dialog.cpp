/*
 * Offers a modal login dialog and a small modal notice dialog. LoginDialog shows a brand panel
 * beside a form whose buttons run CommunityClient::request_login on a Worker. The answer comes
 * back on the dialog's thread and is used only if its request number is still the latest; then
 * accept_login is called and the dialog accepts. A failure opens a MessageDialog. A service row
 * names the current address and can swap to an address field that emits shared_service_requested
 * or local_service_requested. The owner answers through set_service, set_service_busy and
 * show_service_problem, and busy_ blocks both logins and service requests while any request runs.
 */
#include "velkor/ui/shell/login_dialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "velkor/core/community/community_client.h"
#include "velkor/core/base/config.h"
#include "velkor/core/base/service_address.h"
#include "velkor/core/base/user_error.h"
#include "velkor/ui/widgets/repolish.h"
#include "velkor/ui/widgets/style_sheet.h"

namespace velkor {

namespace {

// Style sheets have no placeholder colour in Qt 6.4; the palette carries it.
void set_placeholder_colour(QLineEdit *edit) {
    QPalette palette = edit->palette();
    palette.setColor(QPalette::PlaceholderText, QColor(0x7d, 0x85, 0x98));
    edit->setPalette(palette);
}

}  // namespace

MessageDialog::MessageDialog(const QString &title, const QString &text, QWidget *parent) : QDialog(parent) {
    setWindowTitle(title);
    setModal(true);
    setFixedSize(320, 160);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 16);
    layout->setSpacing(12);

    auto *heading = new QLabel(title, this);
    heading->setObjectName("messageTitle");
    // Plain text keeps markup characters in a title literal.
    heading->setTextFormat(Qt::PlainText);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);

    auto *body = new QLabel(text, this);
    body->setObjectName("messageBody");
    body->setTextFormat(Qt::PlainText);  // often the service's error text
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignCenter);
    layout->addWidget(body, 1);

    auto *button = new QPushButton(QStringLiteral("知道了"), this);
    button->setObjectName("messageButton");
    connect(button, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(button, 0, Qt::AlignHCenter);

    setStyleSheet(style_sheet(StyleSheet::login_message));
}

LoginDialog::LoginDialog(CommunityClient *client, QWidget *parent) : QDialog(parent), client_(client) {
    setWindowTitle(QString::fromLatin1(APP_NAME) + QStringLiteral(" 登录"));
    setModal(true);
    // Each panel is added with stretch 1, so the two panels split the fixed width evenly.
    setFixedSize(600, 320);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_build_brand_panel(), 1);
    layout->addWidget(_build_form_panel(), 1);
    setStyleSheet(style_sheet(StyleSheet::login));
}

QWidget *LoginDialog::_build_brand_panel() {
    auto *panel = new QFrame(this);
    panel->setObjectName("loginBrand");
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(16, 18, 16, 18);
    layout->setSpacing(10);
    layout->addStretch(1);

    // An icon path that does not load adds no logo, and the name label is centred alone.
    QPixmap icon(config().app_icon_path);
    if (!icon.isNull()) {
        auto *logo = new QLabel(panel);
        logo->setObjectName("loginLogo");
        logo->setAlignment(Qt::AlignCenter);
        // The logo is scaled to fit 210×210 while keeping its aspect ratio.
        logo->setPixmap(icon.scaled(210, 210, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        layout->addWidget(logo, 0, Qt::AlignHCenter);
    }

    auto *name = new QLabel(QStringLiteral("Velkor"), panel);
    name->setObjectName("loginBrandName");
    name->setAlignment(Qt::AlignCenter);
    layout->addWidget(name);
    layout->addStretch(1);
    return panel;
}

QWidget *LoginDialog::_build_form_panel() {
    auto *panel = new QFrame(this);
    panel->setObjectName("loginForm");
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(24, 26, 24, 24);
    layout->setSpacing(10);
    // The stretches here and at the end centre the form vertically in its panel.
    layout->addStretch(1);

    auto *title = new QLabel(QStringLiteral("登录后使用 Velkor"), panel);
    title->setObjectName("loginTitle");
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    username_ = new QLineEdit(panel);
    username_->setPlaceholderText(QStringLiteral("用户名"));
    set_placeholder_colour(username_);
    layout->addWidget(username_);

    password_ = new QLineEdit(panel);
    password_->setPlaceholderText(QStringLiteral("密码（至少 8 位）"));
    password_->setEchoMode(QLineEdit::Password);
    set_placeholder_colour(password_);
    layout->addWidget(password_);

    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    login_button_ = new QPushButton(QStringLiteral("登录"), panel);
    register_button_ = new QPushButton(QStringLiteral("注册并登录"), panel);
    buttons->addWidget(login_button_);
    buttons->addWidget(register_button_);
    layout->addLayout(buttons);

    layout->addWidget(_build_service_rows(panel));

    // This label shows both busy texts and error texts; its "kind" property tells the style sheet
    // which one it is.
    busy_label_ = new QLabel(panel);
    busy_label_->setObjectName("loginBusy");
    busy_label_->setAlignment(Qt::AlignCenter);
    busy_label_->setTextFormat(Qt::PlainText);
    busy_label_->setWordWrap(true);
    layout->addWidget(busy_label_);
    layout->addStretch(1);

    connect(login_button_, &QPushButton::clicked, this, [this] { _submit(false); });
    connect(register_button_, &QPushButton::clicked, this, [this] { _submit(true); });
    return panel;
}

// One line that names the service, or (after "更换") the address field with its two buttons.
QWidget *LoginDialog::_build_service_rows(QWidget *parent) {
    // Two rows stack here, and set_service and the change button keep only one of them visible.
    auto *box = new QWidget(parent);
    auto *stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    service_row_ = new QWidget(box);
    auto *row = new QHBoxLayout(service_row_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    service_label_ = new QLabel(service_row_);
    service_label_->setObjectName("loginService");
    service_label_->setTextFormat(Qt::PlainText);
    change_service_button_ = new QPushButton(QStringLiteral("更换"), service_row_);
    change_service_button_->setObjectName("loginServiceChange");
    // Hidden until set_service passes changeable as true.
    change_service_button_->setVisible(false);
    row->addWidget(service_label_, 1);
    row->addWidget(change_service_button_);
    stack->addWidget(service_row_);

    address_row_ = new QWidget(box);
    auto *edit_row = new QHBoxLayout(address_row_);
    edit_row->setContentsMargins(0, 0, 0, 0);
    edit_row->setSpacing(6);
    address_edit_ = new QLineEdit(address_row_);
    address_edit_->setObjectName("loginAddress");
    address_edit_->setPlaceholderText(QStringLiteral("共享服务地址，如 https://velkor.example.com"));
    address_edit_->setMaxLength(SERVICE_ADDRESS_MAX_CHARS);
    set_placeholder_colour(address_edit_);
    connect_button_ = new QPushButton(QStringLiteral("连接"), address_row_);
    connect_button_->setObjectName("loginAddressButton");
    local_service_button_ = new QPushButton(QStringLiteral("本机服务"), address_row_);
    local_service_button_->setObjectName("loginAddressButton");
    edit_row->addWidget(address_edit_, 1);
    edit_row->addWidget(connect_button_);
    edit_row->addWidget(local_service_button_);
    address_row_->setVisible(false);
    stack->addWidget(address_row_);

    // The initial state is the local service, with no change button.
    set_service({}, false);
    // Only a later set_service brings the label row back.
    connect(change_service_button_, &QPushButton::clicked, this, [this] {
        service_row_->setVisible(false);
        address_row_->setVisible(true);
        address_edit_->setFocus();
    });
    // Both the button and Return send the raw field text; any checking is left to the receiver.
    // Nothing is sent while busy.
    auto ask_shared = [this] {
        if (!busy_) emit shared_service_requested(address_edit_->text());
    };
    connect(connect_button_, &QPushButton::clicked, this, ask_shared);
    connect(address_edit_, &QLineEdit::returnPressed, this, ask_shared);
    connect(local_service_button_, &QPushButton::clicked, this, [this] {
        if (!busy_) emit local_service_requested();
    });
    return box;
}

void LoginDialog::set_service(const QString &address, bool changeable) {
    // An empty address names the local service.
    service_label_->setText(QStringLiteral("服务：") + (address.isEmpty() ? QStringLiteral("本机服务") : address));
    service_label_->setToolTip(address);
    change_service_button_->setVisible(changeable);
    // Prefilling the field means a later change starts from the current address.
    address_edit_->setText(address);
    address_row_->setVisible(false);
    service_row_->setVisible(true);
}

void LoginDialog::set_service_busy(bool busy, const QString &text) {
    // Remembered so that reject leaves a service switch's busy state in place.
    service_busy_ = busy;
    _set_busy(busy, text);
}

void LoginDialog::show_service_problem(const QString &text) {
    service_busy_ = false;
    _set_busy(false);
    // The status must be set after _set_busy, because _set_busy(false) clears the label text.
    _set_status(text, "error");
}

void LoginDialog::_set_status(const QString &text, const char *kind) {
    busy_label_->setText(text);
    // Style sheets do not react to a dynamic property change by themselves, hence the repolish.
    busy_label_->setProperty("kind", QString::fromLatin1(kind));
    repolish(busy_label_);
}

void LoginDialog::_submit(bool register_account) {
    if (busy_) return;
    // The username is trimmed but the password is kept exactly as typed.
    const QString username = username_->text().trimmed();
    const QString password = password_->text();
    _set_busy(true, register_account ? QStringLiteral("正在注册…") : QStringLiteral("正在登录…"));
    // Each submit and each reject raises request_, so only the newest answer is handled. For
    // example, a submit takes 1, a close raises the counter to 2, and the late answer for 1 is
    // dropped.
    const int request = ++request_;
    // The worker's lambda captures only plain values and the client pointer, never the dialog's
    // widgets.
    CommunityClient *client = client_;
    auto *worker = Worker::from([client, username, password, register_account] {
        return QVariant::fromValue(client->request_login(username, password, register_account));
    });
    // With `this` as context, the handler runs on the dialog's thread and is not called after the
    // dialog is destroyed.
    connect(worker->worker_signals(), &WorkerSignals::succeeded, this,
            [this, request, register_account](const QVariant &v) {
                if (request == request_) _finish(register_account, v);
            });
    connect(worker->worker_signals(), &WorkerSignals::failed, this,
            [this, request, register_account](const QString &text) {
                if (request == request_) _fail(register_account, text);
            });
    workers_.start(worker);
}

void LoginDialog::_set_busy(bool busy, const QString &text) {
    busy_ = busy;
    // Only the buttons are disabled; the text fields stay editable.
    for (QPushButton *button :
         {login_button_, register_button_, change_service_button_, connect_button_, local_service_button_})
        button->setEnabled(!busy);
    // Leaving the busy state clears the label, including any error shown before.
    _set_status(busy ? text : QString(), "busy");
}

void LoginDialog::_finish(bool register_account, const QVariant &response) {
    try {
        // A response that accept_login rejects takes the same path as a failed request.
        client_->accept_login(response.value<Json>());
    } catch (const std::exception &error) {
        _fail(register_account, error_text(error));
        return;
    }
    _set_busy(false);
    accept();
}

void LoginDialog::_fail(bool register_account, const QString &text) {
    // The buttons are enabled again before the modal notice blocks, so the user can retry once it
    // is closed.
    _set_busy(false);
    MessageDialog message(register_account ? QStringLiteral("注册失败") : QStringLiteral("登录失败"), text, this);
    message.exec();
}

// Closing while a request waits drops its answer: nobody is signed in behind a closed dialog.
void LoginDialog::reject() {
    // Invalidates any answer still on its way.
    ++request_;
    // A busy state from a service switch stays until the owner ends it.
    if (!service_busy_) _set_busy(false);
    QDialog::reject();
}

}  // namespace velkor
