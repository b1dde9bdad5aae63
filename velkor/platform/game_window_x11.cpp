#include "velkor/platform/game_window.h"

namespace velkor {

// The game runs on Windows only; elsewhere the screen stands for its window.
std::optional<MonitorRect> game_window_client_rect() { return std::nullopt; }

}  // namespace velkor
