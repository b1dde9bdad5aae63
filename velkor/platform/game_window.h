#pragma once

#include <optional>

#include "velkor/platform/screen_capture.h"

// Where the game's window is. Free of Qt so the Windows implementation can be compiled on its own.
namespace velkor {

// The client area of the game's window in desktop device pixels (the capture facility's
// coordinates), when the window is there and not minimised; nothing otherwise or where the system
// offers no way to find it.
std::optional<MonitorRect> game_window_client_rect();

}  // namespace velkor
