// X11 keyboard listener on the RECORD extension: it records the server's core key events of every
// client, so presses are observed without a grab and still reach the focused window.

#include "velkor/platform/key_listener.h"

#include <atomic>
#include <cerrno>
#include <thread>

#include <poll.h>
#include <unistd.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/record.h>
#include <X11/keysym.h>

namespace velkor::platform {
namespace {

// One code point as UTF-8.
std::string utf8_of(unsigned int cp) {
    std::string out;
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
    return out;
}

class X11KeyListener final : public KeyListener {
public:
    explicit X11KeyListener(PressHandler on_press) : on_press_(std::move(on_press)) {}
    ~X11KeyListener() override { stop(); }

    bool start(std::string *error) override {
        stop();
        control_ = XOpenDisplay(nullptr);
        data_ = XOpenDisplay(nullptr);
        if (!control_ || !data_) return fail(error, "无法连接 X 显示服务");
        int major = 0, minor = 0;
        if (!XRecordQueryVersion(control_, &major, &minor)) return fail(error, "X 服务不支持 RECORD 扩展");
        XRecordRange *range = XRecordAllocRange();
        if (!range) return fail(error, "XRecordAllocRange 失败");
        // Presses and releases: releases keep the Shift state that recorded events do not carry.
        range->device_events.first = KeyPress;
        range->device_events.last = KeyRelease;
        unsigned long clients = XRecordAllClients;  // the record client type is an XID
        context_ = XRecordCreateContext(control_, 0, &clients, 1, &range, 1);
        XFree(range);
        if (!context_) return fail(error, "XRecordCreateContext 失败");
        // The data connection must see the new context before it enables it.
        XSync(control_, False);
        if (!XRecordEnableContextAsync(data_, context_, &X11KeyListener::on_record, reinterpret_cast<XPointer>(this)))
            return fail(error, "XRecordEnableContextAsync 失败");
        if (pipe(wake_) != 0) return fail(error, "无法创建唤醒管道");
        stopping_ = false;
        thread_ = std::thread([this] { loop(); });
        return true;
    }

    void stop() override {
        if (thread_.joinable()) {
            stopping_ = true;
            char b = 1;
            (void)!write(wake_[1], &b, 1);
            thread_.join();
        }
        release();
    }

private:
    bool fail(std::string *error, const char *text) {
        if (error) *error = text;
        release();
        return false;
    }

    void release() {
        if (context_ && control_) {
            XRecordDisableContext(control_, context_);
            XRecordFreeContext(control_, context_);
            XSync(control_, False);
        }
        context_ = 0;
        if (data_) XCloseDisplay(data_);
        if (control_) XCloseDisplay(control_);
        data_ = control_ = nullptr;
        for (int &fd : wake_) {
            if (fd >= 0) close(fd);
            fd = -1;
        }
        shift_down_ = 0;
    }

    // Waits on the data connection and the wake pipe; every display call stays on this thread.
    void loop() {
        pollfd fds[2] = {{ConnectionNumber(data_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
        while (!stopping_) {
            XRecordProcessReplies(data_);
            int n = poll(fds, 2, -1);
            if (n < 0 && errno != EINTR) break;
            if (fds[0].revents & (POLLERR | POLLHUP)) break;
        }
    }

    static void on_record(XPointer self, XRecordInterceptData *data) {
        auto *listener = reinterpret_cast<X11KeyListener *>(self);
        if (data->category == XRecordFromServer && data->data_len > 0) listener->handle(data->data);
        XRecordFreeData(data);
    }

    void handle(const unsigned char *raw) {
        const int type = raw[0] & 0x7F;
        const KeyCode code = raw[1];
        const KeySym base = XkbKeycodeToKeysym(control_, code, 0, 0);
        if (base == XK_Shift_L || base == XK_Shift_R) {
            shift_down_ += type == KeyPress ? 1 : -1;
            if (shift_down_ < 0) shift_down_ = 0;
            return;
        }
        if (type != KeyPress) return;
        const std::string typed = typed_character(code);
        if (!typed.empty() && on_press_) on_press_(typed);
    }

    std::string typed_character(KeyCode code) {
        XkbStateRec state{};
        XkbGetState(control_, XkbUseCoreKbd, &state);
        XKeyEvent ev{};
        ev.type = KeyPress;
        ev.display = control_;
        ev.keycode = code;
        ev.state = (shift_down_ > 0 ? ShiftMask : 0) | (state.locked_mods & (LockMask | Mod2Mask));
        char buf[8] = {};
        KeySym sym = NoSymbol;
        const int len = XLookupString(&ev, buf, sizeof buf, &sym, nullptr);
        if (len != 1) return {};
        const unsigned char c = static_cast<unsigned char>(buf[0]);
        // Control characters come from Enter, Tab, Backspace, Escape and Delete: special keys.
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) return {};
        return utf8_of(c);  // XLookupString gives Latin-1
    }

    PressHandler on_press_;
    Display *control_ = nullptr;
    Display *data_ = nullptr;
    XRecordContext context_ = 0;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    int shift_down_ = 0;
};

}  // namespace

std::unique_ptr<KeyListener> create_key_listener(KeyListener::PressHandler on_press, std::string *missing) {
    // Without a display (offscreen or a console session) there is nothing to listen to.
    Display *probe = XOpenDisplay(nullptr);
    if (!probe) {
        if (missing) *missing = "X11 RECORD 键盘监听（无 X 显示）";
        return nullptr;
    }
    int major = 0, minor = 0;
    const bool has_record = XRecordQueryVersion(probe, &major, &minor);
    XCloseDisplay(probe);
    if (!has_record) {
        if (missing) *missing = "X11 RECORD 扩展";
        return nullptr;
    }
    return std::make_unique<X11KeyListener>(std::move(on_press));
}

}  // namespace velkor::platform
