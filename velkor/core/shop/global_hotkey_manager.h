#pragma once

// Global hotkeys: single key presses observed anywhere on the desktop, carried from the keyboard
// listener's thread to the interface thread, where the registered callbacks run.

#include <functional>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QObject>
#include <QString>

namespace velkor {

namespace platform {
class KeyListener;
}

Q_DECLARE_LOGGING_CATEGORY(lc_hotkey)

// A callback with an identity, so that rebinding can find "the same function on the same object".
struct HotkeyCallback {
    const void *owner = nullptr;
    QByteArray id;
    std::function<void()> call;

    // A member function of an object; two callbacks of the same object and method are the same.
    template <typename T>
    static HotkeyCallback of(T *object, void (T::*method)()) {
        QByteArray id(reinterpret_cast<const char *>(&method), sizeof method);
        return {object, id, [object, method] { (object->*method)(); }};
    }

    bool same_as(const HotkeyCallback &other) const { return owner == other.owner && id == other.id; }
};

class HotkeyBridge : public QObject {
    Q_OBJECT
signals:
    void raw_key_triggered(const QString &key);
};

class GlobalHotkeyManager : public QObject {
    Q_OBJECT
public:
    static GlobalHotkeyManager &instance();

    // Creates a manager of its own (tests); the program uses instance().
    GlobalHotkeyManager();
    ~GlobalHotkeyManager() override;

    void register_key(const QString &key_name, HotkeyCallback callback);
    void clear_registrations();
    void rebind_key(const QString &old_key, const QString &new_key, HotkeyCallback callback);
    void start();
    void stop();
    bool is_listening() const { return static_cast<bool>(_raw_key_listener); }

    // Asked on the interface thread before a key's callbacks run; true drops that press. The
    // window uses it to ignore keys typed into its own text fields.
    void set_dispatch_filter(std::function<bool(const QString &key_name)> filter) {
        _dispatch_filter = std::move(filter);
    }

    // Registration keys: lower-cased, then stripped of surrounding white space.
    static QString normalize_key(const QString &key_name);

private:
    // Tests deliver key presses as the keyboard listener would, or dispatch one directly.
    friend class GlobalHotkeyManagerTestPeer;

    // Listener thread: a typed character.
    void _on_raw_key_press(const QString &key);
    // Interface thread: runs the callbacks of one key in registration order.
    void _dispatch_raw_key(const QString &key_name);
    bool _preflight_accessibility_api();

    HotkeyBridge _bridge;
    QHash<QString, std::vector<HotkeyCallback>> _raw_key_callbacks;
    mutable QMutex _registration_lock;  // guards _raw_key_callbacks
    std::unique_ptr<platform::KeyListener> _raw_key_listener;
    bool _darwin_keycode_context_ready = false;
    std::function<bool(const QString &)> _dispatch_filter;  // interface thread only
};

}  // namespace velkor
