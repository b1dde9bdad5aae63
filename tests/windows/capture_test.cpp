// GDI capture: windows painted with known colours at known places are grabbed through the
// platform layer's capture and compared pixel by pixel; parts of a rectangle off the desktop are
// black; the monitor list is in device pixels and agrees with the system's own figures.

#include <memory>

#include "check.h"
#include "test_groups.h"
#include "test_window.h"
#include "velkor/platform/screen_capture.h"

namespace velkor::wintest {
namespace {

struct Pixel {
    int r, g, b, a;
};

Pixel pixel_at(const CapturedFrame &frame, int x, int y) {
    const std::uint8_t *p = frame.bgra.data() + (std::size_t(y) * frame.width + x) * 4;
    return {p[2], p[1], p[0], p[3]};
}

std::string describe(const Pixel &p) {
    return "(" + std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b) + ")";
}

// Compares a grab of (left, top, width, height) with what `expected(x, y)` says for each desktop
// pixel; reports the number of differing pixels and the first one.
bool matches(const std::string &what, const CapturedFrame &frame, int left, int top, int width, int height,
             const std::function<COLORREF(int, int)> &expected) {
    if (!check(frame.width == width && frame.height == height && frame.bgra.size() == std::size_t(width) * height * 4,
               what + ": the grab is " + std::to_string(width) + " x " + std::to_string(height)))
        return false;
    long differing = 0;
    std::string first;
    bool opaque = true;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Pixel got = pixel_at(frame, x, y);
            const COLORREF want = expected(left + x, top + y);
            opaque = opaque && got.a == 255;
            if (got.r != GetRValue(want) || got.g != GetGValue(want) || got.b != GetBValue(want)) {
                if (!differing++)
                    first = " first at (" + std::to_string(left + x) + "," + std::to_string(top + y) + "): got " +
                            describe(got) + ", want " +
                            describe({GetRValue(want), GetGValue(want), GetBValue(want), 255});
            }
        }
    check(opaque, what + ": every pixel is opaque");
    return check(differing == 0, what + ": every pixel as painted (" + std::to_string(differing) + " differ)" + first);
}

RECT rect(int left, int top, int width, int height) { return {left, top, left + width, top + height}; }

}  // namespace

void run_capture_checks(const Options &options) {
    group("capture");
    std::unique_ptr<ScreenCapture> capture = open_screen_capture();
    check(std::string(screen_capture_backend()) == "GDI", "the capture facility is GDI");
    const int screen_w = GetSystemMetrics(SM_CXSCREEN), screen_h = GetSystemMetrics(SM_CYSCREEN);

    // A window with blocks, a one-pixel line and a three-pixel column at odd places, so that an
    // offset, a swapped channel or a flipped row shows.
    const RECT pattern_rect = rect(101, 123, 240, 160);
    TestWindow pattern(L"Velkor capture pattern", pattern_rect, RGB(40, 90, 200),
                       {{{7, 5, 61, 40}, RGB(230, 20, 20)},
                        {{61, 5, 150, 40}, RGB(20, 200, 60)},
                        {{0, 100, 240, 101}, RGB(255, 255, 255)},
                        {{200, 120, 203, 160}, RGB(250, 220, 0)},
                        {{239, 0, 240, 1}, RGB(1, 2, 3)}});
    // One at the right edge of the desktop and one at its top-left corner.
    const RECT edge_rect = rect(screen_w - 40, 400, 40, 30);
    TestWindow edge(L"Velkor capture edge", edge_rect, RGB(255, 0, 255));
    const RECT corner_rect = rect(0, 0, 30, 20);
    TestWindow corner(L"Velkor capture corner", corner_rect, RGB(0, 255, 255));
    pump_messages(500);
    if (!check(pattern.hwnd() && edge.hwnd() && corner.hwnd(), "the test windows exist")) return;

    const auto inside = [](const RECT &r, int x, int y) {
        return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
    };
    const auto desktop = [&](int x, int y) -> COLORREF {
        if (x < 0 || y < 0 || x >= screen_w || y >= screen_h) return RGB(0, 0, 0);  // off the desktop
        if (inside(pattern_rect, x, y)) return pattern.colour_at(x - pattern_rect.left, y - pattern_rect.top);
        if (inside(edge_rect, x, y)) return RGB(255, 0, 255);
        if (inside(corner_rect, x, y)) return RGB(0, 255, 255);
        return CLR_INVALID;
    };

    matches("the whole pattern window", capture->grab(101, 123, 240, 160), 101, 123, 240, 160, desktop);
    matches("a part inside the pattern window", capture->grab(101 + 55, 123 + 3, 31, 118), 101 + 55, 123 + 3, 31, 118,
            desktop);
    matches("a rectangle over the right edge of the desktop (off part black)",
            capture->grab(screen_w - 40, 400, 80, 30), screen_w - 40, 400, 80, 30, desktop);
    matches("a rectangle over the top-left corner of the desktop (off part black)", capture->grab(-20, -10, 50, 30),
            -20, -10, 50, 30, desktop);

    // The monitor list in device pixels.
    const std::vector<MonitorRect> monitors = capture->monitors();
    std::string listed;
    for (const MonitorRect &m : monitors)
        listed += " (" + std::to_string(m.left) + "," + std::to_string(m.top) + " " + std::to_string(m.width) + "x" +
                  std::to_string(m.height) + ")";
    note("monitors:" + listed);
    check(int(monitors.size()) == GetSystemMetrics(SM_CMONITORS), "one entry per monitor the system counts");
    bool primary_found = false;
    RECT bounds{0, 0, 0, 0};
    for (const MonitorRect &m : monitors) {
        primary_found = primary_found || (m.left == 0 && m.top == 0 && m.width == screen_w && m.height == screen_h);
        bounds.left = std::min<LONG>(bounds.left, m.left);
        bounds.top = std::min<LONG>(bounds.top, m.top);
        bounds.right = std::max<LONG>(bounds.right, m.left + m.width);
        bounds.bottom = std::max<LONG>(bounds.bottom, m.top + m.height);
    }
    check(primary_found, "the primary monitor is listed at the origin with the screen's size");
    check(bounds.left == GetSystemMetrics(SM_XVIRTUALSCREEN) && bounds.top == GetSystemMetrics(SM_YVIRTUALSCREEN) &&
              bounds.right - bounds.left == GetSystemMetrics(SM_CXVIRTUALSCREEN) &&
              bounds.bottom - bounds.top == GetSystemMetrics(SM_CYVIRTUALSCREEN),
          "the monitors together cover the virtual desktop");
    if (options.screen_width > 0) {
        check(monitors.size() == 1 && monitors[0] == MonitorRect{0, 0, options.screen_width, options.screen_height},
              "the monitor is the X screen Wine runs on, " + std::to_string(options.screen_width) + "x" +
                  std::to_string(options.screen_height));
    }
}

}  // namespace velkor::wintest
