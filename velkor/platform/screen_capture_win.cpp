// Screen capture on Windows: GDI BitBlt of the desktop into a 32-bit top-down DIB, and the monitor
// list from EnumDisplayMonitors. Coordinates are device pixels of the virtual desktop, so the
// calls run per-monitor DPI aware. Free of Qt so it can be compiled on its own.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "velkor/platform/screen_capture.h"

namespace velkor {
namespace {

// Switches the calling thread to per-monitor DPI awareness for one scope, so GDI and the monitor
// list speak device pixels whatever the process manifest says.
class DpiAwareScope {
public:
    DpiAwareScope() {
        using SetContext = DPI_AWARENESS_CONTEXT(WINAPI *)(DPI_AWARENESS_CONTEXT);
        HMODULE user32 = GetModuleHandleW(L"user32.dll");
        set_ = user32 ? reinterpret_cast<SetContext>(
                            reinterpret_cast<void *>(GetProcAddress(user32, "SetThreadDpiAwarenessContext")))
                      : nullptr;
        if (set_) previous_ = set_(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    }
    ~DpiAwareScope() {
        if (set_ && previous_) set_(previous_);
    }

private:
    DPI_AWARENESS_CONTEXT(WINAPI *set_)(DPI_AWARENESS_CONTEXT) = nullptr;
    DPI_AWARENESS_CONTEXT previous_ = nullptr;
};

BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (GetMonitorInfoW(monitor, &info)) {
        const RECT &r = info.rcMonitor;
        reinterpret_cast<std::vector<MonitorRect> *>(data)->push_back(
            {int(r.left), int(r.top), int(r.right - r.left), int(r.bottom - r.top)});
    }
    return TRUE;
}

class GdiScreenCapture : public ScreenCapture {
public:
    CapturedFrame grab(int left, int top, int width, int height) override {
        DpiAwareScope dpi;
        CapturedFrame frame;
        frame.width = std::max(1, width);
        frame.height = std::max(1, height);
        HDC screen = GetDC(nullptr);
        if (!screen) throw CaptureError("无法访问屏幕，不能截取屏幕");
        HDC memory = CreateCompatibleDC(screen);
        BITMAPINFO bmi{};
        bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bmi.bmiHeader.biWidth = frame.width;
        bmi.bmiHeader.biHeight = -frame.height;  // top-down rows
        bmi.bmiHeader.biPlanes = 1;
        bmi.bmiHeader.biBitCount = 32;
        bmi.bmiHeader.biCompression = BI_RGB;
        void *bits = nullptr;
        HBITMAP bitmap = memory ? CreateDIBSection(screen, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
        bool ok = bitmap && bits;
        HGDIOBJ old = ok ? SelectObject(memory, bitmap) : nullptr;
        // Only the part on the virtual desktop is copied; the rest stays black, as the DIB starts
        // zeroed. (Wine turns a whole grab black when it reaches past the desktop.)
        const RECT wanted{left, top, left + frame.width, top + frame.height};
        const int desk_left = GetSystemMetrics(SM_XVIRTUALSCREEN), desk_top = GetSystemMetrics(SM_YVIRTUALSCREEN);
        const RECT desk{desk_left, desk_top, desk_left + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                        desk_top + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
        RECT part{};
        // CAPTUREBLT includes layered windows, as the game's overlays may be.
        if (ok && IntersectRect(&part, &wanted, &desk))
            ok = BitBlt(memory, part.left - left, part.top - top, part.right - part.left, part.bottom - part.top,
                        screen, part.left, part.top, SRCCOPY | CAPTUREBLT);
        if (ok) {
            GdiFlush();
            frame.bgra.resize(std::size_t(frame.width) * frame.height * 4);
            std::memcpy(frame.bgra.data(), bits, frame.bgra.size());
            for (std::size_t i = 3; i < frame.bgra.size(); i += 4) frame.bgra[i] = 255;  // GDI leaves alpha undefined
        }
        if (old) SelectObject(memory, old);
        if (bitmap) DeleteObject(bitmap);
        if (memory) DeleteDC(memory);
        ReleaseDC(nullptr, screen);
        if (!ok) throw CaptureError("截取屏幕失败（GDI 错误 " + std::to_string(GetLastError()) + "）");
        return frame;
    }

    std::vector<MonitorRect> monitors() override {
        DpiAwareScope dpi;
        std::vector<MonitorRect> list;
        EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&list));
        return list;
    }
};

}  // namespace

std::unique_ptr<ScreenCapture> open_screen_capture() { return std::make_unique<GdiScreenCapture>(); }

const char *screen_capture_backend() { return "GDI"; }

}  // namespace velkor
