// Screen capture on macOS with CoreGraphics. Written from Apple's documentation of
// CGWindowListCreateImage and CGBitmapContextCreate; it cannot be built or run on the machines
// this project is developed on, so keep it small and check it on a Mac before relying on it.
// Capture needs the Screen Recording permission; without it the picture shows only the desktop.
#include "velkor/platform/screen_capture.h"

#include <algorithm>

#include <CoreGraphics/CoreGraphics.h>

namespace velkor {
namespace {

class CoreGraphicsScreenCapture : public ScreenCapture {
public:
    CapturedFrame grab(int left, int top, int width, int height) override {
        // Global display coordinates in points; on a Retina display the image has more pixels.
        const CGRect rect = CGRectMake(left, top, std::max(1, width), std::max(1, height));
        CGImageRef image = CGWindowListCreateImage(rect, kCGWindowListOptionOnScreenOnly, kCGNullWindowID, kCGWindowImageDefault);
        if (!image) throw CaptureError("截取屏幕失败（请在系统设置中允许屏幕录制）");
        CapturedFrame frame;
        frame.width = int(CGImageGetWidth(image));
        frame.height = int(CGImageGetHeight(image));
        frame.bgra.assign(std::size_t(frame.width) * frame.height * 4, 0);
        CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
        // Little-endian 32-bit with alpha first gives bytes in blue, green, red, alpha order.
        CGContextRef context = CGBitmapContextCreate(frame.bgra.data(), frame.width, frame.height, 8, std::size_t(frame.width) * 4,
                                                     space, kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
        CGColorSpaceRelease(space);
        if (!context) {
            CGImageRelease(image);
            throw CaptureError("截取屏幕失败（无法创建位图）");
        }
        CGContextDrawImage(context, CGRectMake(0, 0, frame.width, frame.height), image);
        CGContextRelease(context);
        CGImageRelease(image);
        return frame;
    }

    // The program works in desktop coordinates on macOS; no device-pixel monitor list is needed.
    std::vector<MonitorRect> monitors() override { return {}; }
};

}  // namespace

std::unique_ptr<ScreenCapture> open_screen_capture() { return std::make_unique<CoreGraphicsScreenCapture>(); }

const char *screen_capture_backend() { return "CoreGraphics"; }

}  // namespace velkor
