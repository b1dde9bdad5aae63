#include "velkor/ui/app_controller.h"

#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QThreadPool>
#include <QTimer>
#include <QTranslator>

#include "velkor/ui/shell/login_dialog.h"
#include "velkor/core/community/community_client.h"
#include "velkor/core/base/config.h"
#include "velkor/core/base/http_client.h"
#include "velkor/core/base/service_address.h"
#include "velkor/core/data/normalize.h"
#include "velkor/core/shop/auto_picker.h"
#include "velkor/core/shop/global_hotkey_manager.h"
#include "velkor/ui/main_window/main_window.h"
#include "velkor/ui/widgets/style_sheet.h"
#include "velkor/platform/dpi_awareness.h"
#include "velkor/platform/wine.h"
#include "velkor/core/base/user_error.h"

namespace velkor {

namespace {

// How long the program waits at exit for background tasks after cancelling their transfers.
constexpr int SHUTDOWN_WAIT_MS = 1000;

#if defined(Q_OS_WIN)
// Windows text is set in "Microsoft YaHei UI" 10 pt. A system without it (an older or trimmed
// Windows, Wine) takes the next installed Chinese face, and else keeps its own default face at
// that size, whose font linking still finds the Chinese glyphs.
QFont windows_application_font() {
    QFont font = QApplication::font();
    for (const char *family : {"Microsoft YaHei UI", "Microsoft YaHei", "DengXian", "SimHei", "SimSun",
                               "WenQuanYi Micro Hei", "Noto Sans CJK SC"}) {
        if (QFontDatabase::hasFamily(QString::fromLatin1(family))) {
            font.setFamilies({QString::fromLatin1(family)});
            break;
        }
    }
    font.setPointSize(10);
    return font;
}
#endif

}  // namespace

// Qt's own texts (standard buttons, the file chooser, context menus) in Chinese, from the
// translations the system ships; without them those texts stay in English.
static void install_qt_translations(QApplication &app) {
    auto *translator = new QTranslator(&app);
    if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(translator);
    else
        delete translator;
}

AppController::AppController(CommunityClient *client, QObject *parent) : QObject(parent), client_(client) {
    // A background task learns of the refusal; the interface thread signs out.
    client_->set_session_rejected_handler(
        [this] { QMetaObject::invokeMethod(this, &AppController::session_expired, Qt::QueuedConnection); });
}

// The windows use the client, which the controller does not own: they go first.
AppController::~AppController() {
    client_->set_session_rejected_handler({});
    delete main_window_;
    delete login_dialog_;
    stop_services();
}

void AppController::use_services(ServiceRoutes routes) {
    routes_ = std::move(routes);
    base_config_ = config();
    local_ = new LocalService(routes_->local, this);
    connect(local_, &LocalService::ready, this, &AppController::_local_ready);
    connect(local_, &LocalService::failed, this, &AppController::_local_failed);
    if (routes_->address_fixed) {
        shared_url_ = client_->base_url();
        return;
    }
    _apply_service(load_service_address(routes_->address_file).value_or(QString()));
}

void AppController::stop_services() {
    if (local_) local_->stop();
}

bool AppController::_uses_local() const { return routes_ && shared_url_.isEmpty(); }

// Both services at the chosen address (the variables still win); the sample pictures of the
// local service become the asset base once it answers.
void AppController::_apply_service(const QString &shared_url) {
    shared_url_ = shared_url;
    AppConfig chosen = config_for_service(base_config_, shared_url.isEmpty() ? local_->base_url() : shared_url);
    install_config(chosen);
    set_game_asset_base(chosen.asset_base);
    client_->set_base_url(chosen.app_api_base);
}

void AppController::_show_service_in_dialog() {
    if (!login_dialog_) return;
    if (!routes_)
        login_dialog_->set_service(client_->base_url(), false);
    else
        login_dialog_->set_service(shared_url_, !routes_->address_fixed);
}

void AppController::_start_local() {
    if (login_dialog_) login_dialog_->set_service_busy(true, QStringLiteral("正在启动本机服务…"));
    local_->start();
}

void AppController::_local_ready() {
    if (!_uses_local()) return;
    if (!base_config_.asset_base_from_env && local_->serves_pictures()) {
        AppConfig with_pictures = config();
        with_pictures.asset_base = local_->base_url() + QStringLiteral("/sample-assets");
        install_config(with_pictures);
        set_game_asset_base(with_pictures.asset_base);
    }
    if (login_dialog_) login_dialog_->set_service_busy(false);
    if (!main_window_ && client_->validate_session()) show_main_window();
}

void AppController::_local_failed(const QString &text) {
    if (!_uses_local()) return;
    if (login_dialog_) login_dialog_->show_service_problem(text);
}

void AppController::_switch_to_shared(const QString &text) {
    if (!login_dialog_) return;
    const ServiceAddressCheck check = check_service_address(text);
    if (check.url.isEmpty()) {
        login_dialog_->show_service_problem(check.error);
        return;
    }
    login_dialog_->set_service_busy(true, QStringLiteral("正在连接 %1…").arg(check.url));
    const QString url = check.url;
    auto *worker = Worker::from([url] { return int(probe_service(url, 5000)); });
    connect(worker->worker_signals(), &WorkerSignals::succeeded, this,
            [this, url](const QVariant &v) { _shared_answered(url, ServiceProbe(v.toInt())); });
    workers_.start(worker);
}

void AppController::_shared_answered(const QString &url, ServiceProbe probe) {
    if (!login_dialog_) return;
    if (probe != ServiceProbe::velkor) {
        login_dialog_->show_service_problem(
            probe == ServiceProbe::nothing
                ? QStringLiteral("无法连接到 %1，那里没有服务回应。请检查地址，或改用本机服务。").arg(url)
                : QStringLiteral("%1 回应了，但不是 Velkor 服务。请检查地址，或改用本机服务。").arg(url));
        return;
    }
    try {
        save_service_address(routes_->address_file, url);
    } catch (const std::exception &error) {
        login_dialog_->show_service_problem(error_text(error));
        return;
    }
    _apply_service(url);
    login_dialog_->set_service_busy(false);
    _show_service_in_dialog();
}

void AppController::_switch_to_local() {
    if (!login_dialog_) return;
    try {
        save_service_address(routes_->address_file, {});
    } catch (const std::exception &error) {
        login_dialog_->show_service_problem(error_text(error));
        return;
    }
    _apply_service({});
    _show_service_in_dialog();
    _start_local();
}

// A shared address that does not answer is said at once, so the user can switch back.
void AppController::_check_shared() {
    const QString url = shared_url_;
    auto *worker = Worker::from([url] { return int(probe_service(url, 5000)); });
    connect(worker->worker_signals(), &WorkerSignals::succeeded, this, [this, url](const QVariant &v) {
        if (login_dialog_ && url == shared_url_ && ServiceProbe(v.toInt()) != ServiceProbe::velkor)
            login_dialog_->show_service_problem(
                QStringLiteral("共享服务 %1 没有回应。请检查地址，或改用本机服务。").arg(url));
    });
    workers_.start(worker);
}

LoginDialog *AppController::login_dialog() const { return login_dialog_; }
MainWindow *AppController::main_window() const { return main_window_; }

void AppController::start() {
    if (_uses_local()) {
        QTimer::singleShot(0, this, &AppController::show_login);
        local_->start();
        return;
    }
    if (client_->validate_session())
        QTimer::singleShot(0, this, &AppController::show_main_window);
    else
        QTimer::singleShot(0, this, &AppController::show_login);
}

void AppController::show_login() {
    // While the login dialog is up the program ends only when the dialog is rejected.
    QApplication::setQuitOnLastWindowClosed(false);
    login_dialog_ = new LoginDialog(client_);
    connect(login_dialog_, &QDialog::accepted, this,
            [this] { QTimer::singleShot(0, this, &AppController::show_main_window); });
    connect(login_dialog_, &QDialog::rejected, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    connect(login_dialog_, &LoginDialog::shared_service_requested, this, &AppController::_switch_to_shared);
    connect(login_dialog_, &LoginDialog::local_service_requested, this, &AppController::_switch_to_local);
    _show_service_in_dialog();
    if (_uses_local() && local_->busy())
        login_dialog_->set_service_busy(true, QStringLiteral("正在启动本机服务…"));
    else if (routes_ && !routes_->address_fixed && !_uses_local())
        _check_shared();
    login_dialog_->show();
}

void AppController::show_main_window() {
    if (login_dialog_) {
        login_dialog_->hide();
        login_dialog_->deleteLater();
        login_dialog_ = nullptr;
    }
    // The composition root: the window works with the program's client, shop scanner and keys.
    main_window_ =
        new MainWindow(MainWindowServices{client_, &AutoPicker::instance(), &GlobalHotkeyManager::instance()});
    connect(main_window_, &MainWindow::logout_requested, this, &AppController::logout);
    main_window_->show();
    QApplication::setQuitOnLastWindowClosed(true);
}

void AppController::logout() {
    client_->logout();
    QApplication::setQuitOnLastWindowClosed(false);
    if (main_window_) {
        main_window_->close();
        main_window_->deleteLater();
        main_window_ = nullptr;
    }
    QTimer::singleShot(0, this, &AppController::show_login);
}

void AppController::session_expired() {
    if (!main_window_) return;
    logout();
    QTimer::singleShot(0, this, [this] {
        if (!login_dialog_) return;
        auto *message =
            new MessageDialog(QStringLiteral("登录已失效"), QStringLiteral("登录已失效，请重新登录"), login_dialog_);
        message->setAttribute(Qt::WA_DeleteOnClose);
        message->open();
    });
}

int main(int argc, char **argv) {
    // Before any window exists: capture and clicks work in device pixels on every monitor.
    platform::declare_per_monitor_dpi_awareness();
#if defined(Q_OS_WIN)
    // Under Wine, Qt's GDI font engine crashes on a bitmap-only face (a colour emoji font of the
    // host, which Wine lists as a raster font with a cmap but no outline metrics) when a fallback
    // reaches it. Qt's FreeType engine reads the font files itself and draws the same text. Windows
    // keeps Qt's default; a platform the user names (QT_QPA_PLATFORM, or -platform, which Qt
    // reads after the variable) wins.
    if (platform::running_under_wine() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "windows:fontengine=freetype");
#endif
    QApplication app(argc, argv);
#if defined(Q_OS_WIN)
    app.setFont(windows_application_font());
#endif
    app.setStyleSheet(style_sheet(StyleSheet::application));
    install_qt_translations(app);
    app.setApplicationName(QString::fromLatin1(APP_NAME));
    // Computing the configuration creates the data folders; without them nothing can be kept.
    try {
        config();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error_text(error).toLocal8Bit().constData());
        return 1;
    }
    app.setWindowIcon(QIcon(config().app_icon_path));
    set_game_asset_base(config().asset_base);

    CommunityClient client(config().app_api_base, config().session_path);
    AppController controller(&client);
    controller.use_services(ServiceRoutes{default_local_service_setup(config()), config().service_address_path,
                                          config().app_api_base_from_env});
    controller.start();
    const int code = app.exec();
    controller.stop_services();
    // A background task may be waiting on a service that does not answer: cancel every transfer
    // and give the tasks a moment to end, then leave without waiting for one that still runs
    // (every file is written through a temporary sibling, so none is left half written).
    HttpSession::cancel_all();
    if (!QThreadPool::globalInstance()->waitForDone(SHUTDOWN_WAIT_MS)) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}

}  // namespace velkor
