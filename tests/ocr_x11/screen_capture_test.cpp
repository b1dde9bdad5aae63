#include <QElapsedTimer>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "ocr_samples.h"
#include "support/temp_dir.h"
#include "velkor/core/shop/ocr_engine.h"
#include "velkor/platform/screen_capture.h"

using namespace velkor;

namespace {

// A frameless window that paints a given picture at a known desktop position.
class PictureWindow : public QWidget {
public:
    PictureWindow(const QImage &picture, const QPoint &at) : picture_(picture) {
        setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
        setGeometry(QRect(at, picture.size()));
        show();
    }
    void paintEvent(QPaintEvent *) override { QPainter(this).drawImage(0, 0, picture_); }

private:
    QImage picture_;
};

QImage two_colour_picture() {
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(QColor(200, 30, 40));
    QPainter p(&image);
    p.fillRect(100, 0, 100, 100, QColor(10, 120, 230));
    return image;
}

// Grabs until `ready` holds (the X server shows the window a moment after Qt maps it).
template <typename Grab, typename Ready>
auto grab_when(Grab grab, Ready ready) {
    QElapsedTimer timer;
    timer.start();
    auto result = grab();
    while (!ready(result) && timer.elapsed() < 5000) {
        QTest::qWait(20);
        result = grab();
    }
    return result;
}

const std::uint8_t *pixel(const CapturedFrame &f, int x, int y) {
    return f.bgra.data() + (std::size_t(y) * f.width + x) * 4;
}

}  // namespace

TEST(X11ScreenCapture, GrabsKnownPixelsAsBlueGreenRedAlpha) {
    PictureWindow window(two_colour_picture(), QPoint(300, 200));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto capture = open_screen_capture();
    const CapturedFrame frame = grab_when([&] { return capture->grab(290, 190, 220, 120); },
                                          [](const CapturedFrame &f) { return pixel(f, 205, 65)[0] == 230; });
    ASSERT_EQ(frame.width, 220);
    ASSERT_EQ(frame.height, 120);
    const std::uint8_t *red = pixel(frame, 15, 15), *blue = pixel(frame, 205, 105);
    EXPECT_EQ(std::vector<int>(red, red + 4), (std::vector<int>{40, 30, 200, 255}));
    EXPECT_EQ(std::vector<int>(blue, blue + 4), (std::vector<int>{230, 120, 10, 255}));
    EXPECT_TRUE(capture->monitors().empty());

    // A rectangle leaving the screen: the visible part is grabbed, the rest is black.
    const CapturedFrame edge = capture->grab(1910, 1070, 20, 20);
    EXPECT_EQ(edge.width, 20);
    EXPECT_EQ(pixel(edge, 15, 15)[0], 0);
}

TEST(X11ScreenCapture, EngineGrabsAllSlotsOnceAndReadsANameOnScreen) {
    test::TempDataDir dir;
    OcrSampleOptions options;
    options.variants = {"clean"};
    options.text_px = {18};
    options.fonts = {"Noto Sans CJK SC"};
    options.non_name_count = 0;
    const auto samples = generate_ocr_samples({{"TFT17_Jinx", QStringLiteral("金克丝")}}, options);
    ASSERT_EQ(samples.size(), 1u);
    const QImage name = samples[0].image;
    QImage shop(name.width() * 2 + 20, name.height(), QImage::Format_RGB32);
    shop.fill(QColor(20, 20, 30));
    QPainter(&shop).drawImage(0, 0, name);
    PictureWindow window(shop, QPoint(500, 600));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    OCREngine engine;
    engine.set_hero_names(HeroNameTable{{"TFT17_Jinx", QStringLiteral("金克丝")}, {"TFT17_Zed", QStringLiteral("劫")}});
    const std::vector<QRect> rects = {QRect(500, 600, name.width(), name.height()),
                                      QRect(500 + name.width() + 20, 600, name.width(), name.height())};
    auto details = grab_when([&] { return engine.recognize_all_details(rects); },
                             [](const std::vector<SlotDetail> &d) { return d[0].hero_id.has_value(); });
    ASSERT_EQ(details.size(), 2u);
    EXPECT_EQ(details[0].hero_id, QStringLiteral("TFT17_Jinx"));
    EXPECT_EQ(details[0].raw_text, QStringLiteral("金克丝"));
    EXPECT_FALSE(details[1].hero_id);
    EXPECT_GT(details[0].screenshot_ms, 0.0);

    // Nothing moved: the named slot is reused, the empty one never counts as reused.
    details = engine.recognize_all_details(rects);
    EXPECT_TRUE(details[0].cache_hit);
    EXPECT_FALSE(details[1].cache_hit);
}
