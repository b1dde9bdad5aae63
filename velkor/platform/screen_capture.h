#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Screen capture of desktop rectangles. Free of Qt so the Windows implementation can be compiled
// on its own.
namespace velkor {

// A grabbed picture: rows of `width` pixels, 4 bytes each in blue, green, red, alpha order. It may
// hold more pixels than the requested rectangle on a high-density display.
struct CapturedFrame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgra;
};

// One monitor of the desktop in device pixels.
struct MonitorRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const MonitorRect &) const = default;
};

// Raised when the screen cannot be grabbed; what() is a complete Chinese sentence in UTF-8.
class CaptureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A capture handle belongs to the thread that opened it and must be used only there.
class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;
    // One grab of the rectangle (left, top, width, height) of the desktop. Throws CaptureError.
    virtual CapturedFrame grab(int left, int top, int width, int height) = 0;
    // The individual monitors in device pixels (Windows); empty where the system has no such list.
    virtual std::vector<MonitorRect> monitors() = 0;
};

// Opens the system's capture facility for the calling thread. Throws CaptureError.
std::unique_ptr<ScreenCapture> open_screen_capture();

// The name of this build's capture facility, e.g. "Xlib"; empty when the build has none.
const char *screen_capture_backend();

}  // namespace velkor
