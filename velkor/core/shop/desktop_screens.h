#pragma once

#include <optional>
#include <vector>

#include <QPoint>
#include <QRect>
#include <QString>

namespace velkor {

// One screen of the desktop as Qt sees it.
struct ScreenInfo {
    QString name;
    QRect geometry;  // desktop logical coordinates
    double device_pixel_ratio = 1.0;
    bool operator==(const ScreenInfo &) const = default;
};

// The application's screens in Qt's order (primary first); empty without an application object.
// On the interface thread the list is read live and remembered; other threads (the scanning
// thread) get the copy the interface thread last saw, kept current as screens come, go or change,
// because Qt's screen objects may only be touched on the interface thread.
std::vector<ScreenInfo> desktop_screens();

// The position of the mouse cursor in desktop logical coordinates, when known.
std::optional<QPoint> desktop_cursor_position();

// The screen containing `point`, by index into `screens`.
std::optional<std::size_t> screen_at(const std::vector<ScreenInfo> &screens, const QPoint &point);

}  // namespace velkor
