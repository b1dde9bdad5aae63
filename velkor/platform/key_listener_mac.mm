// macOS keyboard listener: a listen-only CGEventTap on a thread of its own, translating key codes
// with UCKeyTranslate through a layout captured once on the main thread (the input-source
// functions trap when called off the main queue).
//
// This file cannot be built on the Linux machines that build the rest of the program; it is
// written from Apple's Quartz Event Services, Text Input Source Services and Accessibility
// documentation and kept deliberately small.

#include "velkor/platform/key_listener.h"

#include <atomic>
#include <mutex>
#include <thread>

#include <ApplicationServices/ApplicationServices.h>
#include <Carbon/Carbon.h>

namespace velkor::platform {
namespace {

CFDataRef g_layout_data = nullptr;  // retained; set once by prepare_key_translation

class MacKeyListener final : public KeyListener {
public:
    explicit MacKeyListener(PressHandler on_press) : on_press_(std::move(on_press)) {}
    ~MacKeyListener() override { stop(); }

    bool start(std::string *error) override {
        stop();
        tap_ = CGEventTapCreate(kCGSessionEventTap, kCGHeadInsertEventTap, kCGEventTapOptionListenOnly,
                                CGEventMaskBit(kCGEventKeyDown), &MacKeyListener::on_event, this);
        if (!tap_) {
            if (error) *error = "CGEventTapCreate 失败";
            return false;
        }
        std::atomic<bool> ready{false};
        thread_ = std::thread([this, &ready] {
            CFRunLoopSourceRef source = CFMachPortCreateRunLoopSource(kCFAllocatorDefault, tap_, 0);
            run_loop_ = CFRunLoopGetCurrent();
            CFRetain(run_loop_);
            CFRunLoopAddSource(run_loop_, source, kCFRunLoopCommonModes);
            CGEventTapEnable(tap_, true);
            ready = true;
            CFRunLoopRun();
            CFRunLoopRemoveSource(run_loop_, source, kCFRunLoopCommonModes);
            CFRelease(source);
        });
        while (!ready) std::this_thread::yield();
        return true;
    }

    void stop() override {
        if (!thread_.joinable()) return;
        CGEventTapEnable(tap_, false);
        CFRunLoopStop(run_loop_);
        thread_.join();
        CFRelease(run_loop_);
        CFRelease(tap_);
        run_loop_ = nullptr;
        tap_ = nullptr;
    }

private:
    static CGEventRef on_event(CGEventTapProxy, CGEventType type, CGEventRef event, void *self) {
        auto *listener = static_cast<MacKeyListener *>(self);
        if (type == kCGEventTapDisabledByTimeout || type == kCGEventTapDisabledByUserInput) {
            CGEventTapEnable(listener->tap_, true);
        } else if (type == kCGEventKeyDown) {
            listener->handle(event);
        }
        return event;  // listen-only: the event always goes on
    }

    void handle(CGEventRef event) {
        if (!g_layout_data) return;
        const auto *layout = reinterpret_cast<const UCKeyboardLayout *>(CFDataGetBytePtr(g_layout_data));
        const UInt16 code = static_cast<UInt16>(CGEventGetIntegerValueField(event, kCGKeyboardEventKeycode));
        const CGEventFlags flags = CGEventGetFlags(event);
        UInt32 modifiers = 0;
        if (flags & kCGEventFlagMaskShift) modifiers |= shiftKey;
        if (flags & kCGEventFlagMaskAlphaShift) modifiers |= alphaLock;
        UInt32 dead = 0;
        UniChar chars[4] = {};
        UniCharCount length = 0;
        if (UCKeyTranslate(layout, code, kUCKeyActionDown, (modifiers >> 8) & 0xFF, LMGetKbdType(),
                           kUCKeyTranslateNoDeadKeysBit, &dead, 4, &length, chars) != noErr || length != 1)
            return;
        const UniChar c = chars[0];
        // Control characters and the private-use range carry Enter, Escape, arrows and function keys.
        if (c < 0x20 || c == 0x7F || (c >= 0xF700 && c <= 0xF8FF)) return;
        if (on_press_) on_press_(utf8_of_code_point(c));
    }

    PressHandler on_press_;
    CFMachPortRef tap_ = nullptr;
    CFRunLoopRef run_loop_ = nullptr;
    std::thread thread_;
};

}  // namespace

bool prepare_key_translation(std::string *error) {
    if (g_layout_data) return true;
    TISInputSourceRef source = TISCopyCurrentKeyboardLayoutInputSource();
    if (!source) {
        if (error) *error = "TISCopyCurrentKeyboardLayoutInputSource 失败";
        return false;
    }
    auto data = static_cast<CFDataRef>(TISGetInputSourceProperty(source, kTISPropertyUnicodeKeyLayoutData));
    if (!data) {
        CFRelease(source);
        if (error) *error = "当前输入源没有键盘布局数据";
        return false;
    }
    g_layout_data = static_cast<CFDataRef>(CFRetain(data));
    CFRelease(source);
    return true;
}

bool accessibility_trusted() { return AXIsProcessTrusted(); }

std::unique_ptr<KeyListener> create_key_listener(KeyListener::PressHandler on_press, std::string * /*missing*/) {
    return std::make_unique<MacKeyListener>(std::move(on_press));
}

}  // namespace velkor::platform
