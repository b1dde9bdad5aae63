/*
 * Builds the program's configuration from environment variables, platform folders and built-in
 * defaults, and keeps one process-wide copy behind a mutex. compute_config only derives addresses
 * and paths, create_data_folders then makes the folders on disk, and config() runs both on its
 * first call. install_config swaps in another configuration and keeps the old one alive, so
 * references that config() handed out earlier stay valid. config_for_service points both service
 * addresses at a shared address but leaves alone any address that an environment variable fixed.
 */
#include "velkor/core/base/config.h"

#include <memory>
#include <mutex>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "velkor/core/base/user_error.h"

namespace velkor {

namespace {

// Tells an unset variable (nullopt) apart from one set to an empty string. The difference matters:
// an empty VELKOR_DATA_API_URL still counts as fixed by the environment.
std::optional<QString> env(const char *name) {
    if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
    return qEnvironmentVariable(name);
}

QString home() { return QDir::homePath(); }

QString default_data_dir() {
#if defined(Q_OS_MACOS)
    return home() + QStringLiteral("/Library/Application Support/") + APP_NAME;
#elif defined(Q_OS_WIN)
    // When APPDATA is unset, the folder falls back to the home folder, giving <home>/Velkor.
    QString base = env("APPDATA").value_or(home());
    return QDir(base).filePath(APP_NAME);
#else
    auto xdg = env("XDG_DATA_HOME");
    QString base = xdg ? *xdg : home() + QStringLiteral("/.local/share");
    return QDir(base).filePath(APP_NAME);
#endif
}

// Installed builds keep resources in ../share/velkor beside the binary (on Windows in the
// program's own folder, so an unpacked zip runs from wherever it lies); a build tree uses the
// source folder's resources.
QString find_resource_root() {
    // An explicit root wins over every search and may start with "~". An empty value counts as
    // unset.
    if (auto root = env("VELKOR_RESOURCE_ROOT"); root && !root->isEmpty()) return expand_user(*root);
    // Without a QCoreApplication the binary's folder is unknown, so only the built-in source path
    // remains.
    if (QCoreApplication::instance()) {
        QDir installed(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/velkor"));
        // The assets folder is the marker that a candidate folder really holds the resources.
        if (installed.exists(QStringLiteral("assets"))) return installed.absolutePath();
#if defined(Q_OS_WIN)
        QDir beside(QCoreApplication::applicationDirPath());
        if (beside.exists(QStringLiteral("assets"))) return beside.absolutePath();
#endif
    }
    return QStringLiteral(VELKOR_SOURCE_RESOURCE_ROOT);
}

std::mutex config_mutex;
// Null until the first config() or install_config(). It owns the configuration that config() hands
// out by reference.
std::unique_ptr<AppConfig> current;
// Replaced configurations stay alive: callers may still hold references to them.
std::vector<std::unique_ptr<AppConfig>> retired;

}  // namespace

QString expand_user(const QString &path) {
    if (path == QStringLiteral("~")) return home();
    // Only a lone "~" or a leading "~/" is expanded; "~user/x" stays as it is. Example: "~/models"
    // becomes home + "/models".
    if (path.startsWith(QStringLiteral("~/"))) return home() + path.mid(1);
    return path;
}

QString strip_trailing_slashes(QString url) {
    while (url.endsWith(u'/')) url.chop(1);
    return url;
}

QString default_service_url() {
    return QStringLiteral("http://%1:%2").arg(QString::fromLatin1(DEFAULT_SERVICE_HOST)).arg(DEFAULT_SERVICE_PORT);
}

AppConfig config_for_service(AppConfig c, const QString &shared_url) {
    const QString base = shared_url.isEmpty() ? default_service_url() : strip_trailing_slashes(shared_url);
    if (!c.api_base_from_env) c.api_base = base;
    if (!c.app_api_base_from_env) c.app_api_base = base;
    return c;
}

AppConfig compute_config() {
    AppConfig c;
    auto data_url = env("VELKOR_DATA_API_URL");
    // has_value, not emptiness, marks the address as fixed, so config_for_service never replaces
    // it later.
    c.api_base_from_env = data_url.has_value();
    c.api_base = data_url ? strip_trailing_slashes(*data_url) : default_service_url();
    auto app_url = env("VELKOR_APP_API_URL");
    c.app_api_base_from_env = app_url.has_value();
    c.app_api_base = app_url ? strip_trailing_slashes(*app_url) : default_service_url();

    // Only a web address replaces the public CDN; anything else keeps the default.
    if (auto assets = env("VELKOR_ASSET_BASE_URL"); assets) {
        const QString url = strip_trailing_slashes(assets->trimmed());
        if (url.startsWith(QStringLiteral("http://")) || url.startsWith(QStringLiteral("https://"))) {
            c.asset_base = url;
            c.asset_base_from_env = true;
        }
    }

    // The result depends on QCoreApplication existing: a config() call made before the application
    // object exists falls back to the source-tree root.
    c.resource_root = find_resource_root();
    c.app_icon_path = QDir(c.resource_root).filePath(QStringLiteral("assets/Velkor.png"));

    if (auto local = env("VELKOR_LOCAL_ANALYSIS"); local && !local->isEmpty()) {
        QString path = expand_user(*local);
        QFileInfo info(path);
        // A missing path or a folder is dropped without notice, which leaves local_analysis_path
        // empty.
        if (info.exists() && info.isFile()) c.local_analysis_path = path;
    }

    auto dir = env("VELKOR_APP_DATA_DIR");
    // Example: an app data dir of D gives the cache folders under D/data/cache, while
    // session.json, settings.json and service.json sit directly in D.
    c.app_data_dir = (dir && !dir->isEmpty()) ? expand_user(*dir) : default_data_dir();
    QDir root(c.app_data_dir);
    c.data_dir = root.filePath(QStringLiteral("data/cache"));
    QDir cache(c.data_dir);
    c.api_cache_dir = cache.filePath(QStringLiteral("api"));
    c.raw_data_dir = cache.filePath(QStringLiteral("raw"));
    c.processed_dir = cache.filePath(QStringLiteral("processed"));
    c.image_dir = cache.filePath(QStringLiteral("images"));
    c.region_config_path = cache.filePath(QStringLiteral("region_config.json"));
    c.session_path = root.filePath(QStringLiteral("session.json"));
    c.settings_path = root.filePath(QStringLiteral("settings.json"));
    c.service_address_path = root.filePath(QStringLiteral("service.json"));
    return c;
}

void create_data_folders(const AppConfig &c) {
    // Folders are made parent first, in the listed order. mkpath succeeds on folders that already
    // exist, so repeated calls do no harm. The first failure throws, and later folders are not
    // attempted.
    for (const QString *dir :
         {&c.app_data_dir, &c.data_dir, &c.api_cache_dir, &c.raw_data_dir, &c.processed_dir, &c.image_dir}) {
        if (!QDir().mkpath(*dir))
            throw UserError(QStringLiteral("无法创建数据文件夹：%1").arg(QDir::toNativeSeparators(*dir)));
    }
}

const AppConfig &config() {
    std::lock_guard lock(config_mutex);
    // Both the computation and the folder creation run under the lock, so concurrent first callers
    // share one configuration. If create_data_folders throws, current stays null and the next call
    // tries again.
    if (!current) {
        AppConfig c = compute_config();
        create_data_folders(c);
        current = std::make_unique<AppConfig>(std::move(c));
    }
    return *current;
}

void install_config(const AppConfig &c) {
    // Folders are created before the lock is taken, so a failure throws and leaves the current
    // configuration in place.
    create_data_folders(c);
    std::lock_guard lock(config_mutex);
    // The old object moves into retired instead of being freed, so a reference from an earlier
    // config() still points at live memory.
    if (current) retired.push_back(std::move(current));
    current = std::make_unique<AppConfig>(c);
}

}  // namespace velkor
