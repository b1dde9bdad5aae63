// Windows keyboard listener: a low-level keyboard hook (WH_KEYBOARD_LL) installed on a thread of
// its own that runs the message loop the hook needs. The hook always passes the key on.

#include "velkor/platform/key_listener.h"

#include <atomic>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace velkor::platform {
namespace {

std::string utf8_of(wchar_t ch) {
    char buf[8] = {};
    const int len = WideCharToMultiByte(CP_UTF8, 0, &ch, 1, buf, sizeof buf, nullptr, nullptr);
    return len > 0 ? std::string(buf, static_cast<size_t>(len)) : std::string();
}

class WinKeyListener;
// A low-level hook procedure has no user argument: the one active listener is kept here.
std::atomic<WinKeyListener *> g_active{nullptr};

class WinKeyListener final : public KeyListener {
public:
    explicit WinKeyListener(PressHandler on_press) : on_press_(std::move(on_press)) {}
    ~WinKeyListener() override { stop(); }

    bool start(std::string *error) override {
        stop();
        WinKeyListener *expected = nullptr;
        if (!g_active.compare_exchange_strong(expected, this)) {
            if (error) *error = "已有键盘监听在运行";
            return false;
        }
        // Win32 threads rather than std::thread: not every mingw-w64 flavour ships the latter.
        ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = CreateThread(nullptr, 0, &WinKeyListener::thread_main, this, 0, &thread_id_);
        if (!thread_) {
            CloseHandle(ready_);
            g_active = nullptr;
            if (error) *error = "无法创建键盘监听线程";
            return false;
        }
        WaitForSingleObject(ready_, INFINITE);
        CloseHandle(ready_);
        if (!hook_) {
            WaitForSingleObject(thread_, INFINITE);
            CloseHandle(thread_);
            thread_ = nullptr;
            g_active = nullptr;
            if (error) *error = "SetWindowsHookEx 失败";
            return false;
        }
        return true;
    }

    void stop() override {
        if (!thread_) return;
        PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        thread_ = nullptr;
        WinKeyListener *self = this;
        g_active.compare_exchange_strong(self, nullptr);
    }

private:
    static DWORD WINAPI thread_main(LPVOID param) {
        auto *self = static_cast<WinKeyListener *>(param);
        MSG msg;
        // Makes sure the thread has a message queue before start() returns.
        PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        self->hook_ = SetWindowsHookExW(WH_KEYBOARD_LL, &WinKeyListener::hook_proc, GetModuleHandleW(nullptr), 0);
        SetEvent(self->ready_);
        if (!self->hook_) return 1;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        UnhookWindowsHookEx(self->hook_);
        self->hook_ = nullptr;
        return 0;
    }

    static LRESULT CALLBACK hook_proc(int code, WPARAM wparam, LPARAM lparam) {
        if (code == HC_ACTION && (wparam == WM_KEYDOWN || wparam == WM_SYSKEYDOWN)) {
            if (WinKeyListener *self = g_active.load()) self->handle(*reinterpret_cast<KBDLLHOOKSTRUCT *>(lparam));
        }
        return CallNextHookEx(nullptr, code, wparam, lparam);
    }

    void handle(const KBDLLHOOKSTRUCT &key) {
        // Only Shift and Caps Lock take part: Ctrl or Alt combinations still report their letter.
        BYTE state[256] = {};
        if (GetAsyncKeyState(VK_SHIFT) & 0x8000) state[VK_SHIFT] = 0x80;
        if (GetKeyState(VK_CAPITAL) & 1) state[VK_CAPITAL] = 1;
        wchar_t out[4] = {};
        // Flag 0x4 leaves the keyboard's dead-key state untouched, so typing is not disturbed.
        const HKL layout = GetKeyboardLayout(GetWindowThreadProcessId(GetForegroundWindow(), nullptr));
        const int n = ToUnicodeEx(key.vkCode, key.scanCode, state, out, 4, 0x4, layout);
        if (n != 1) return;
        if (out[0] < 0x20 || out[0] == 0x7F) return;  // Enter, Tab, Backspace, Escape
        if (on_press_) on_press_(utf8_of(out[0]));
    }

    PressHandler on_press_;
    HANDLE thread_ = nullptr;
    HANDLE ready_ = nullptr;
    DWORD thread_id_ = 0;
    HHOOK hook_ = nullptr;
};

}  // namespace

std::unique_ptr<KeyListener> create_key_listener(KeyListener::PressHandler on_press, std::string * /*missing*/) {
    return std::make_unique<WinKeyListener>(std::move(on_press));
}

}  // namespace velkor::platform
