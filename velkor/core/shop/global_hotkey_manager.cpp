/*
 * Lets callbacks be registered per key name and runs them on the interface thread when the
 * platform key listener reports that key. On the listener's thread, _on_raw_key_press drops
 * unregistered keys and emits through _bridge. The queued connection made in the constructor
 * carries the key to _dispatch_raw_key, which applies the dispatch filter and runs a copy of that
 * key's callbacks. _registration_lock guards the registrations because both threads read them;
 * start() replaces any running listener and does nothing when no key is registered.
 */
#include "velkor/core/shop/global_hotkey_manager.h"

#include <string>

#include <QMutexLocker>

#include "velkor/platform/key_listener.h"

namespace velkor {

Q_LOGGING_CATEGORY(lc_hotkey, "velkor.hotkey", QtWarningMsg)

GlobalHotkeyManager &GlobalHotkeyManager::instance() {
    static GlobalHotkeyManager *manager = new GlobalHotkeyManager();  // lives as long as the process
    return *manager;
}

GlobalHotkeyManager::GlobalHotkeyManager() {
    // The bridge lives on the creating (interface) thread, so emissions from the listener thread
    // arrive queued there.
    connect(&_bridge, &HotkeyBridge::raw_key_triggered, this, &GlobalHotkeyManager::_dispatch_raw_key,
            Qt::QueuedConnection);
}

GlobalHotkeyManager::~GlobalHotkeyManager() { stop(); }

QString GlobalHotkeyManager::normalize_key(const QString &key_name) { return key_name.toLower().trimmed(); }

void GlobalHotkeyManager::register_key(const QString &key_name, HotkeyCallback callback) {
    const QString key = normalize_key(key_name);
    // Names that are empty after lower-casing and trimming are ignored.
    if (key.isEmpty()) return;
    QMutexLocker lock(&_registration_lock);
    // Duplicates are kept: registering the same callback twice runs it twice per press.
    _raw_key_callbacks[key].push_back(std::move(callback));
}

void GlobalHotkeyManager::clear_registrations() {
    stop();
    QMutexLocker lock(&_registration_lock);
    _raw_key_callbacks.clear();
}

void GlobalHotkeyManager::rebind_key(const QString &old_key, const QString &new_key, HotkeyCallback callback) {
    const QString old_name = normalize_key(old_key);
    const QString new_name = normalize_key(new_key);
    QMutexLocker lock(&_registration_lock);
    auto it = _raw_key_callbacks.find(old_name);
    if (it != _raw_key_callbacks.end()) {
        // Only callbacks with the same owner and id are removed from the old key, and others stay
        // registered; the key is dropped once it has none left.
        std::erase_if(it.value(), [&](const HotkeyCallback &c) { return c.same_as(callback); });
        if (it.value().empty()) _raw_key_callbacks.erase(it);
    }
    // Added whether or not anything was removed from the old key.
    _raw_key_callbacks[new_name].push_back(std::move(callback));
}

void GlobalHotkeyManager::start() {
    // Any running listener is stopped first, so calling start again after registering more keys
    // installs a fresh one.
    stop();
    {
        QMutexLocker lock(&_registration_lock);
        if (_raw_key_callbacks.isEmpty()) return;
    }
    std::string missing;
    auto listener = platform::create_key_listener(
        [this](const std::string &typed) { _on_raw_key_press(QString::fromStdString(typed)); }, &missing);
    if (!listener) {
        qCWarning(lc_hotkey).noquote()
            << QStringLiteral("缺少 %1：全局快捷键不可用；请安装 ocr 依赖").arg(QString::fromStdString(missing));
        return;
    }
    // Checked after the listener is created but before it starts; on failure the listener is
    // discarded without starting.
    if (!_preflight_accessibility_api()) return;
    std::string error;
    if (!listener->start(&error)) {
        qCWarning(lc_hotkey).noquote()
            << QStringLiteral("全局快捷键初始化失败，已跳过: %1").arg(QString::fromStdString(error));
        return;
    }
    // Stored only once it has started, so is_listening reports a running listener.
    _raw_key_listener = std::move(listener);
}

void GlobalHotkeyManager::stop() {
    if (!_raw_key_listener) return;
    _raw_key_listener->stop();
    _raw_key_listener.reset();
}

bool GlobalHotkeyManager::_preflight_accessibility_api() {
#ifdef __APPLE__
    if (!_darwin_keycode_context_ready) {
        std::string error;
        if (!platform::prepare_key_translation(&error)) {
            qCWarning(lc_hotkey).noquote()
                << QStringLiteral("全局快捷键初始化失败，已跳过: %1").arg(QString::fromStdString(error));
            return false;
        }
        _darwin_keycode_context_ready = true;
    }
    if (!platform::accessibility_trusted())
        qCWarning(lc_hotkey).noquote() << "全局快捷键需要在 macOS 辅助功能权限中授权当前程序";
#endif
    return true;
}

void GlobalHotkeyManager::_on_raw_key_press(const QString &key) {
    if (key.isEmpty()) return;
    const QString name = key.toLower();
    {
        QMutexLocker lock(&_registration_lock);
        // Unregistered keys are dropped here, so nothing is queued for them; registrations can
        // still change before dispatch, which then finds no callbacks.
        if (!_raw_key_callbacks.contains(name)) return;
    }
    emit _bridge.raw_key_triggered(name);
}

void GlobalHotkeyManager::_dispatch_raw_key(const QString &key_name) {
    if (_dispatch_filter && _dispatch_filter(key_name)) return;
    std::vector<HotkeyCallback> callbacks;
    {
        QMutexLocker lock(&_registration_lock);
        // Copied so the callbacks run without the lock and may themselves register or rebind keys;
        // an unknown key yields an empty list.
        callbacks = _raw_key_callbacks.value(key_name);
    }
    for (const HotkeyCallback &callback : callbacks)
        if (callback.call) callback.call();
}

}  // namespace velkor
