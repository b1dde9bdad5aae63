#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "velkor/platform/game_window.h"

namespace velkor {

std::optional<MonitorRect> game_window_client_rect() {
    // The game's own window title; its class name has changed between releases, its title has not.
    HWND window = FindWindowW(nullptr, L"League of Legends (TM) Client");
    if (!window || IsIconic(window) || !IsWindowVisible(window)) return std::nullopt;
    RECT client{};
    if (!GetClientRect(window, &client)) return std::nullopt;
    POINT origin{client.left, client.top};
    if (!ClientToScreen(window, &origin)) return std::nullopt;
    const int width = client.right - client.left, height = client.bottom - client.top;
    if (width <= 0 || height <= 0) return std::nullopt;
    return MonitorRect{origin.x, origin.y, width, height};
}

}  // namespace velkor
