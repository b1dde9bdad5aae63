// The low-level keyboard hook: keys injected with SendInput, and keys pressed on the X server
// where Wine passes them on, reach the listener as the typed character (Shift+D as "D", which the
// hotkey manager lower-cases to "d"; a function key as nothing) and still reach the focused
// window.

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>
#include <utility>

#include "check.h"
#include "test_groups.h"
#include "test_window.h"
#include "velkor/platform/key_listener.h"

namespace velkor::wintest {
namespace {

class TypedLog {
public:
    void add(const std::string &typed) {
        std::lock_guard lock(mutex_);
        typed_.push_back(typed);
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(typed_, {});
    }
    std::size_t size() {
        std::lock_guard lock(mutex_);
        return typed_.size();
    }

private:
    std::mutex mutex_;
    std::vector<std::string> typed_;
};

INPUT key_input(WORD vk, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = WORD(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

// Presses and releases `vk`, with Shift held around it when asked.
bool send_key(WORD vk, bool shift) {
    std::vector<INPUT> inputs;
    if (shift) inputs.push_back(key_input(VK_SHIFT, false));
    inputs.push_back(key_input(vk, false));
    inputs.push_back(key_input(vk, true));
    if (shift) inputs.push_back(key_input(VK_SHIFT, true));
    return SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT)) == inputs.size();
}

std::string joined(const std::vector<std::string> &typed) {
    std::string out;
    for (const std::string &t : typed) out += "[" + t + "]";
    return out.empty() ? "nothing" : out;
}

int count_of(const std::vector<UINT> &keys, UINT vk) { return int(std::count(keys.begin(), keys.end(), vk)); }

bool focus(TestWindow &window) {
    SetForegroundWindow(window.hwnd());
    SetFocus(window.hwnd());
    pump_messages(200);
    return GetFocus() == window.hwnd();
}

// The keys d, Shift+D and F5 as seen by the hook and the focused window.
void check_keys(const std::string &source, TypedLog &log, TestWindow &window) {
    pump_until([&] { return log.size() >= 2 && window.typed.size() >= 2; }, 3000);
    pump_messages(300);  // a report for F5 would come by now
    const std::vector<std::string> typed = log.take();
    check(typed == std::vector<std::string>{"d", "D"},
          source + ": the hook reports d, then D for Shift+D, and nothing for F5; got " + joined(typed));
    check(count_of(window.key_downs, 'D') == 2 && count_of(window.key_downs, VK_F5) == 1,
          source + ": the focused window still receives both D presses and F5 (" +
              std::to_string(window.key_downs.size()) + " key presses)");
    check(window.typed == L"dD",
          source + ": the focused window still receives the characters \"dD\"; got \"" + narrow(window.typed) + "\"");
    window.key_downs.clear();
    window.typed.clear();
}

bool wait_for_file(const std::filesystem::path &path, int timeout_ms) {
    return pump_until([&] { return std::filesystem::exists(path); }, timeout_ms);
}

}  // namespace

void run_key_checks(const Options &options) {
    group("keys");
    TypedLog log;
    std::string missing;
    auto listener = platform::create_key_listener([&](const std::string &typed) { log.add(typed); }, &missing);
    if (!check(listener != nullptr, "a key listener exists " + missing)) return;
    std::string error;
    if (!check(listener->start(&error), "the low-level hook starts " + error)) return;

    TestWindow window(L"Velkor key target", RECT{600, 300, 900, 500}, RGB(30, 30, 30));
    check(focus(window), "the key target has the focus");

    check(send_key('D', false) && send_key('D', true) && send_key(VK_F5, false), "SendInput accepts the keys");
    check_keys("SendInput", log, window);

    if (options.sync_dir.empty()) {
        skip("keys pressed on the X server", "no --sync folder: not driven by the Wine test driver");
    } else {
        // The driver presses d, Shift+D and F5 with xdotool once it finds the ready file, then
        // writes the done file.
        focus(window);
        std::ofstream(options.sync_dir / "keys-ready") << "Velkor key target\n";
        if (check(wait_for_file(options.sync_dir / "keys-done", 20000), "the driver pressed the keys on the X server"))
            check_keys("xdotool", log, window);
    }
    listener->stop();
    check(send_key('D', false), "SendInput accepts a key after the hook stopped");
    pump_messages(300);
    check(log.size() == 0, "a stopped listener reports nothing");
    listener->stop();  // stopping twice is safe
}

}  // namespace velkor::wintest
