// Screen capture on X11: XGetImage of the root window on an Xlib connection owned by the thread
// that opened the handle (Qt's own screen grabbing may only run on the interface thread).
#include "velkor/platform/screen_capture.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace velkor {
namespace {

// Xlib's default error handler ends the process. Errors on a capture connection are recorded for
// the grabbing thread instead; errors on any other connection go to the previous handler.
thread_local Display *grabbing_display = nullptr;
thread_local int grab_error = 0;
int (*previous_handler)(Display *, XErrorEvent *) = nullptr;

int capture_error_handler(Display *display, XErrorEvent *event) {
    if (display == grabbing_display) {
        grab_error = event->error_code;
        return 0;
    }
    return previous_handler ? previous_handler(display, event) : 0;
}

void install_error_handler() {
    static std::once_flag once;
    std::call_once(once, [] { previous_handler = XSetErrorHandler(capture_error_handler); });
}

int mask_shift(unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++shift;
    return shift;
}

// Copies an XImage into rows of blue, green, red, alpha.
void copy_pixels(XImage *image, CapturedFrame &frame, int dest_x, int dest_y) {
    const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xff0000 &&
                        image->green_mask == 0xff00 && image->blue_mask == 0xff;
    const int rs = mask_shift(image->red_mask), gs = mask_shift(image->green_mask), bs = mask_shift(image->blue_mask);
    auto scale = [](unsigned long value, unsigned long mask, int shift) {
        unsigned long max = mask >> shift;
        return std::uint8_t(max ? (value * 255 + max / 2) / max : 0);
    };
    for (int y = 0; y < image->height; ++y) {
        std::uint8_t *out = frame.bgra.data() + (std::size_t(dest_y + y) * frame.width + dest_x) * 4;
        if (direct) {
            std::memcpy(out, image->data + std::size_t(y) * image->bytes_per_line, std::size_t(image->width) * 4);
            for (int x = 0; x < image->width; ++x) out[4 * x + 3] = 255;
            continue;
        }
        for (int x = 0; x < image->width; ++x) {
            unsigned long pixel = XGetPixel(image, x, y);
            out[4 * x] = scale((pixel & image->blue_mask) >> bs, image->blue_mask, bs);
            out[4 * x + 1] = scale((pixel & image->green_mask) >> gs, image->green_mask, gs);
            out[4 * x + 2] = scale((pixel & image->red_mask) >> rs, image->red_mask, rs);
            out[4 * x + 3] = 255;
        }
    }
}

class X11ScreenCapture : public ScreenCapture {
public:
    X11ScreenCapture() {
        XInitThreads();
        display_ = XOpenDisplay(nullptr);
        if (!display_) throw CaptureError("无法连接到 X 显示服务，不能截取屏幕");
        install_error_handler();
    }
    ~X11ScreenCapture() override { XCloseDisplay(display_); }

    CapturedFrame grab(int left, int top, int width, int height) override {
        CapturedFrame frame;
        frame.width = std::max(1, width);
        frame.height = std::max(1, height);
        frame.bgra.assign(std::size_t(frame.width) * frame.height * 4, 0);
        for (std::size_t i = 3; i < frame.bgra.size(); i += 4) frame.bgra[i] = 255;

        // XGetImage refuses rectangles that leave the root window: grab the visible part and
        // leave the rest black.
        const Window root = DefaultRootWindow(display_);
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display_, root, &attributes)) throw CaptureError("无法读取屏幕大小，不能截取屏幕");
        const int x1 = std::max(left, 0), y1 = std::max(top, 0);
        const int x2 = std::min(left + frame.width, attributes.width),
                  y2 = std::min(top + frame.height, attributes.height);
        if (x2 <= x1 || y2 <= y1) return frame;

        grabbing_display = display_;
        grab_error = 0;
        XImage *image = XGetImage(display_, root, x1, y1, unsigned(x2 - x1), unsigned(y2 - y1), AllPlanes, ZPixmap);
        XSync(display_, False);
        grabbing_display = nullptr;
        if (!image || grab_error) {
            if (image) XDestroyImage(image);
            throw CaptureError("截取屏幕失败（X 错误 " + std::to_string(grab_error) + "）");
        }
        copy_pixels(image, frame, x1 - left, y1 - top);
        XDestroyImage(image);
        return frame;
    }

    std::vector<MonitorRect> monitors() override { return {}; }

private:
    Display *display_ = nullptr;
};

}  // namespace

std::unique_ptr<ScreenCapture> open_screen_capture() { return std::make_unique<X11ScreenCapture>(); }

const char *screen_capture_backend() { return "Xlib"; }

}  // namespace velkor
