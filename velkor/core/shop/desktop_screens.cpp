/*
 * Gives the scanning thread the desktop's screens without it touching Qt screen objects. Calls on
 * the interface thread read the screens live and store them in a mutex-guarded snapshot; the first
 * such call also connects the screen signals that keep that snapshot current. Calls from other
 * threads return the snapshot once watching has begun, and until then read the screens live as a
 * best effort.
 */
#include "velkor/core/shop/desktop_screens.h"

#include <mutex>

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QObject>
#include <QScreen>
#include <QThread>

namespace velkor {
namespace {

std::mutex snapshot_mutex;
std::vector<ScreenInfo> snapshot;
bool watching = false;

bool on_interface_thread() {
    auto *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

std::vector<ScreenInfo> read_live_screens() {
    std::vector<ScreenInfo> screens;
    // Without a QGuiApplication, whether a core-only application or none at all, the list is
    // empty.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) return screens;
    for (QScreen *screen : QGuiApplication::screens())
        screens.push_back({screen->name(), screen->geometry(), screen->devicePixelRatio()});
    return screens;
}

void refresh_snapshot() {
    auto screens = read_live_screens();
    std::lock_guard lock(snapshot_mutex);
    snapshot = std::move(screens);
}

void watch_screen(QScreen *screen) {
    // With qApp as the context, the handlers run on its thread and are disconnected when it is
    // destroyed.
    QObject::connect(screen, &QScreen::geometryChanged, qApp, [] { refresh_snapshot(); });
    QObject::connect(screen, &QScreen::physicalDotsPerInchChanged, qApp, [] { refresh_snapshot(); });
}

// Keeps the snapshot current from the interface thread; installed on its first call there.
void start_watching() {
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    // watching makes this run once; screens added later are hooked through screenAdded.
    if (!app || watching) return;
    watching = true;
    for (QScreen *screen : QGuiApplication::screens()) watch_screen(screen);
    QObject::connect(app, &QGuiApplication::screenAdded, app, [](QScreen *screen) {
        watch_screen(screen);
        refresh_snapshot();
    });
    QObject::connect(app, &QGuiApplication::screenRemoved, app, [] { refresh_snapshot(); });
    QObject::connect(app, &QGuiApplication::primaryScreenChanged, app, [] { refresh_snapshot(); });
}

}  // namespace

std::vector<ScreenInfo> desktop_screens() {
    if (on_interface_thread()) {
        start_watching();
        refresh_snapshot();
    } else {
        std::lock_guard lock(snapshot_mutex);
        if (watching) return snapshot;
    }
    if (!on_interface_thread()) return read_live_screens();  // nothing seen yet: best effort
    std::lock_guard lock(snapshot_mutex);
    return snapshot;
}

std::optional<QPoint> desktop_cursor_position() {
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) return std::nullopt;
    // The platform's pointer query is safe from any thread (xcb and GetCursorPos both are).
    return QCursor::pos();
}

std::optional<std::size_t> screen_at(const std::vector<ScreenInfo> &screens, const QPoint &point) {
    for (std::size_t i = 0; i < screens.size(); ++i)
        if (screens[i].geometry.contains(point)) return i;
    // Gives nullopt for an empty list or a point outside every screen; QRect::contains includes
    // the right and bottom edges, which end one pixel before a neighbouring screen begins.
    return std::nullopt;
}

}  // namespace velkor
