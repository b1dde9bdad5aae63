// SendInput clicks: a click at a device-pixel point of the virtual desktop lands as one left
// button press and release at the matching client coordinates of the window under it.

#include "check.h"
#include "test_groups.h"
#include "test_window.h"
#include "velkor/platform/mouse_click.h"

namespace velkor::wintest {
namespace {

void click_and_check(TestWindow &target, const RECT &where, int x, int y) {
    target.mouse.clear();
    std::string error;
    const std::string at = "(" + std::to_string(x) + "," + std::to_string(y) + ")";
    if (!check(platform::send_left_click(x, y, &error), "SendInput accepts the click at " + at + " " + error)) return;
    pump_until([&] { return target.mouse.size() >= 2; }, 3000);
    pump_messages(100);  // anything more that would arrive
    const int cx = x - where.left, cy = y - where.top;
    const bool down_up = target.mouse.size() == 2 && target.mouse[0].message == WM_LBUTTONDOWN &&
                         target.mouse[1].message == WM_LBUTTONUP;
    std::string got;
    for (const MouseMessage &m : target.mouse)
        got += std::string(m.message == WM_LBUTTONDOWN ? " down" : " up") + "(" + std::to_string(m.x) + "," +
               std::to_string(m.y) + ")";
    check(down_up,
          "a click at " + at + " arrives as one left button down and up; got" + (got.empty() ? " nothing" : got));
    if (down_up)
        check(target.mouse[0].x == cx && target.mouse[0].y == cy && target.mouse[1].x == cx && target.mouse[1].y == cy,
              "both at client (" + std::to_string(cx) + "," + std::to_string(cy) + ")");
    POINT cursor{};
    GetCursorPos(&cursor);
    check(cursor.x == x && cursor.y == y, "the pointer rests at " + at);
}

}  // namespace

void run_click_checks(const Options &) {
    group("click");
    const RECT first_rect{300, 200, 500, 350};
    const int screen_w = GetSystemMetrics(SM_CXSCREEN), screen_h = GetSystemMetrics(SM_CYSCREEN);
    const RECT second_rect{screen_w - 170, screen_h - 130, screen_w - 70, screen_h - 50};
    TestWindow first(L"Velkor click target", first_rect, RGB(200, 200, 200));
    TestWindow second(L"Velkor click target 2", second_rect, RGB(100, 100, 100));
    pump_messages(300);
    if (!check(first.hwnd() && second.hwnd(), "the click targets exist")) return;
    click_and_check(first, first_rect, 337, 255);
    first.mouse.clear();
    click_and_check(second, second_rect, second_rect.left + 63, second_rect.top + 41);
    check(first.mouse.empty(), "the second click does not reach the first window");
    // The last pixel of the desktop: the normalised coordinates reach the far edge exactly.
    const RECT last_rect{screen_w - 10, screen_h - 10, screen_w, screen_h};
    TestWindow last(L"Velkor click corner", last_rect, RGB(10, 10, 10));
    pump_messages(200);
    click_and_check(last, last_rect, screen_w - 1, screen_h - 1);

    // The pointer is read where the clicks left it and put back through the same input stream,
    // behind a click: it ends where it was before the click, and the click still lands.
    const std::optional<platform::PointerPosition> before = platform::pointer_position();
    if (!check(before.has_value(), "the pointer's position can be read")) return;
    check(*before == (platform::PointerPosition{screen_w - 1, screen_h - 1}), "it is where the last click left it");
    SetCursorPos(120, 90);
    pump_messages(100);
    const std::optional<platform::PointerPosition> player = platform::pointer_position();
    check(player && *player == (platform::PointerPosition{120, 90}), "a moved pointer reads (120,90)");
    click_and_check(first, first_rect, 337, 255);
    std::string error;
    check(platform::send_pointer_move(player->x, player->y, &error), "the return move is accepted " + error);
    pump_messages(100);
    const std::optional<platform::PointerPosition> after = platform::pointer_position();
    check(after && *after == *player, "the pointer is back at (120,90); it is at (" +
                                          std::to_string(after ? after->x : -1) + "," +
                                          std::to_string(after ? after->y : -1) + ")");
}

}  // namespace velkor::wintest
