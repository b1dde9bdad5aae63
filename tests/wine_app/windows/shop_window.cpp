// shop-window PICTURE.bmp LOG: shows a picture of the game's shop over the whole primary screen,
// as the game would, and appends every left-button press and release it receives to LOG, one
// line each ("down X Y" / "up X Y", screen pixels), flushed at once. Ends when LOG's folder gets
// a file named "stop" or after ten minutes.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

HBITMAP picture = nullptr;
FILE *log_file = nullptr;
std::wstring stop_path;

void log_mouse(const char *what, LPARAM lparam, HWND hwnd) {
    POINT p{short(LOWORD(lparam)), short(HIWORD(lparam))};
    ClientToScreen(hwnd, &p);
    std::fprintf(log_file, "%s %ld %ld\n", what, long(p.x), long(p.y));
    std::fflush(log_file);
}

LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            HDC source = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(source, picture);
            BITMAP info{};
            GetObjectW(picture, sizeof info, &info);
            BitBlt(dc, 0, 0, info.bmWidth, info.bmHeight, source, 0, 0, SRCCOPY);
            SelectObject(source, old);
            DeleteDC(source);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_LBUTTONDOWN: log_mouse("down", lparam, hwnd); return 0;
        case WM_LBUTTONUP: log_mouse("up", lparam, hwnd); return 0;
        case WM_MOUSEACTIVATE: return MA_NOACTIVATE;  // a click does not raise it over the program
        case WM_TIMER:
            if (GetFileAttributesW(stop_path.c_str()) != INVALID_FILE_ATTRIBUTES) DestroyWindow(hwnd);
            return 0;
        case WM_DESTROY: PostQuitMessage(0); return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

int wmain(int argc, wchar_t **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: shop-window PICTURE.bmp LOG\n");
        return 2;
    }
    picture = HBITMAP(LoadImageW(nullptr, argv[1], IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    if (!picture) {
        std::fprintf(stderr, "shop-window: cannot load the picture\n");
        return 1;
    }
    log_file = _wfopen(argv[2], L"w");
    if (!log_file) {
        std::fprintf(stderr, "shop-window: cannot write the log\n");
        return 1;
    }
    std::wstring folder(argv[2]);
    folder = folder.substr(0, folder.find_last_of(L"\\/") + 1);
    stop_path = folder + L"stop";

    WNDCLASSW wc{};
    wc.lpfnWndProc = procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = L"VelkorShopPicture";
    RegisterClassW(&wc);
    BITMAP info{};
    GetObjectW(picture, sizeof info, &info);
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"Velkor shop picture", WS_POPUP | WS_VISIBLE, 0, 0, info.bmWidth,
                                info.bmHeight, nullptr, nullptr, wc.hInstance, nullptr);
    if (!hwnd) return 1;
    SetTimer(hwnd, 1, 200, nullptr);
    SetTimer(hwnd, 2, 600000, [](HWND h, UINT, UINT_PTR, DWORD) { DestroyWindow(h); });
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    std::fclose(log_file);
    return 0;
}
