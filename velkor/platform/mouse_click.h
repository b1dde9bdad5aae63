#pragma once

// Synthetic mouse input. Free of Qt so the Windows implementation compiles on its own.

#include <optional>
#include <string>

namespace velkor::platform {

// The name of the facility, for log records.
inline constexpr const char *MOUSE_INPUT_COMPONENT = "SendInput";

#ifdef _WIN32
// Moves the pointer to (x, y), in device pixels of the virtual desktop, and presses and releases
// the left button, with no pause between the three steps. False with a reason in `error` when the
// system refused the input (for example when blocked by a higher-integrity window).
bool send_left_click(int x, int y, std::string *error);

struct PointerPosition {
    int x = 0;
    int y = 0;
    bool operator==(const PointerPosition &) const = default;
};
// Where the pointer is, in device pixels of the virtual desktop; none when the system cannot say
// (for example on a locked desktop).
std::optional<PointerPosition> pointer_position();
// Moves the pointer to (x, y) through the same input stream as the clicks, so the move lands after
// every click sent before it. False with a reason in `error` when the system refused it.
bool send_pointer_move(int x, int y, std::string *error);
#endif

}  // namespace velkor::platform
