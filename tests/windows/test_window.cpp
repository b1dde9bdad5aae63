/*
 * Creates top-most pop-up windows that paint a background and rectangles and record their mouse,
 * key and character messages in public fields, and provides helpers that run the calling thread's
 * message loop. The constructor stores `this` in the window's user data before it swaps in the
 * static procedure, which looks the object up on each message. The procedure runs only inside
 * message dispatch, so tests read mouse, key_downs and typed after pumping on the same thread.
 * colour_at answers, without the screen, which colour paint draws at a client point.
 */
#include "test_window.h"

namespace velkor::wintest {
namespace {

const wchar_t *CLASS_NAME = L"VelkorWindowsTest";

// The static flag keeps later windows from registering the class a second time.
void register_class() {
    static bool done = false;
    if (done) return;
    WNDCLASSW wc{};
    // Messages sent during CreateWindowExW, before the object is attached, go to the default
    // procedure.
    wc.lpfnWndProc = DefWindowProcW;  // replaced per window once it knows its object
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = CLASS_NAME;
    RegisterClassW(&wc);
    done = true;
}

}  // namespace

TestWindow::TestWindow(const std::wstring &title, RECT r, COLORREF background, std::vector<Fill> fills)
    : background_(background), fills_(std::move(fills)) {
    register_class();
    // WS_POPUP has no frame, so the client area is the whole rectangle; RECT{600, 300, 900, 500}
    // gives a 300x200 window at (600, 300).
    hwnd_ = CreateWindowExW(WS_EX_TOPMOST, CLASS_NAME, title.c_str(), WS_POPUP, r.left, r.top, r.right - r.left,
                            r.bottom - r.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    // On failure hwnd_ stays null and the destructor skips DestroyWindow.
    if (!hwnd_) return;
    // The object pointer goes in before the procedure, so the procedure never runs for this window
    // without finding its object.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TestWindow::procedure));
    ShowWindow(hwnd_, SW_SHOWNORMAL);
    UpdateWindow(hwnd_);
}

TestWindow::~TestWindow() {
    if (hwnd_) DestroyWindow(hwnd_);
    // A short pump handles the messages that destruction leaves queued.
    pump_messages(20);
}

COLORREF TestWindow::colour_at(int x, int y) const {
    COLORREF colour = background_;
    // Later fills win, in the order paint draws them; right and bottom edges are excluded, as
    // FillRect excludes them.
    for (const Fill &f : fills_)
        if (x >= f.rect.left && x < f.rect.right && y >= f.rect.top && y < f.rect.bottom) colour = f.colour;
    return colour;
}

void TestWindow::paint(HDC dc) const {
    RECT client;
    GetClientRect(hwnd_, &client);
    // Each brush is deleted right after use, so repeated paints keep no GDI objects.
    HBRUSH brush = CreateSolidBrush(background_);
    FillRect(dc, &client, brush);
    DeleteObject(brush);
    for (const Fill &f : fills_) {
        brush = CreateSolidBrush(f.colour);
        FillRect(dc, &f.rect, brush);
        DeleteObject(brush);
    }
}

LRESULT CALLBACK TestWindow::procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto *self = reinterpret_cast<TestWindow *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, message, wparam, lparam);
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            self->paint(dc);
            EndPaint(hwnd, &ps);
            return 0;
        }
        // paint covers the whole client area, so erasing first is left out.
        case WM_ERASEBKGND: return 1;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
            // The cast through short keeps negative client coordinates negative.
            self->mouse.push_back({message, int(short(LOWORD(lparam))), int(short(HIWORD(lparam)))});
            return 0;
        case WM_KEYDOWN:
        // break rather than return, so DefWindowProcW still handles the key; TranslateMessage in
        // pump_until makes the WM_CHAR that fills `typed`.
        case WM_SYSKEYDOWN: self->key_downs.push_back(UINT(wparam)); break;
        case WM_CHAR: self->typed += wchar_t(wparam); return 0;
        case WM_MOUSEACTIVATE: return MA_ACTIVATE;
        default: break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

void pump_messages(int ms) {
    pump_until([] { return false; }, ms);
}

bool pump_until(const std::function<bool()> &done, int timeout_ms) {
    // GetTickCount64 does not wrap, so the deadline stays valid for any run length.
    const ULONGLONG end = GetTickCount64() + ULONGLONG(timeout_ms);
    for (;;) {
        MSG msg;
        // All pending messages are handled before `done` is tested, so a condition those messages
        // satisfy is seen in the same round.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // `done` is tested before the deadline, so a timeout of 0 still tests it once.
        if (done()) return true;
        if (GetTickCount64() >= end) return false;
        // Sleeps up to 10 ms or until input arrives, so the loop does not spin.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

std::string narrow(const std::wstring &text) {
    if (text.empty()) return {};
    // The first call only measures the UTF-8 length; the second fills a string of that size.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace velkor::wintest
