#pragma once

// Windows of the test program: painted with known colours at known places, and recording the
// mouse and key messages they receive.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace velkor::wintest {

// A filled rectangle in client coordinates; later ones paint over earlier ones.
struct Fill {
    RECT rect;
    COLORREF colour;
};

struct MouseMessage {
    UINT message;  // WM_LBUTTONDOWN or WM_LBUTTONUP
    int x, y;      // client coordinates
};

class TestWindow {
public:
    // A top-most pop-up (no frame, so its client area is exactly the given rectangle of the
    // virtual desktop in device pixels), filled with `background` and then `fills`.
    TestWindow(const std::wstring &title, RECT screen_rect, COLORREF background, std::vector<Fill> fills = {});
    ~TestWindow();
    TestWindow(const TestWindow &) = delete;
    TestWindow &operator=(const TestWindow &) = delete;

    HWND hwnd() const { return hwnd_; }
    // The colour painted at client point (x, y).
    COLORREF colour_at(int x, int y) const;

    std::vector<MouseMessage> mouse;
    std::vector<UINT> key_downs;  // virtual keys of WM_KEYDOWN and WM_SYSKEYDOWN
    std::wstring typed;           // WM_CHAR characters

private:
    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    void paint(HDC dc) const;

    HWND hwnd_ = nullptr;
    COLORREF background_;
    std::vector<Fill> fills_;
};

// Runs the calling thread's message loop for `ms` milliseconds.
void pump_messages(int ms);
// Runs it until `done` holds or `timeout_ms` passes; true when it held.
bool pump_until(const std::function<bool()> &done, int timeout_ms);

std::string narrow(const std::wstring &text);

}  // namespace velkor::wintest
