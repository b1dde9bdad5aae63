/*
 * Paints a five-slot shop as flat grey rectangles on the primary screen and lets the real OCR
 * engine read it through a fake capture and a fake recogniser. show and show_all give each
 * distinct text its own grey level and store a level per slot, while animate queues texts that the
 * capture shows one per grab. Capture::grab paints the slot areas it covers into a BGRA frame, and
 * Recognizer::recognize maps the centre pixel of each image back to its text. Both fakes reach the
 * shop through a raw pointer and share its state under mutex_, so the shop must outlive any engine
 * built from dependencies().
 */
#pragma once

// A shop made of pictures for the picker's tests: five name areas on a pretend desktop, each
// painted in a grey level that the fake recogniser reads back as the text shown there. The OCR
// engine runs for real on top of it (one grab, thumbnails, cache, matching).

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <QGuiApplication>
#include <QScreen>

#include "velkor/core/shop/ocr_engine.h"
#include "velkor/core/shop/region_config.h"

namespace velkor::test {

class FakeShop {
public:
    FakeShop() {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        std::vector<QRect> rects;
        std::vector<QPoint> points;
        for (int i = 0; i < 5; ++i) {
            // Slot i's name area is 100 x 20 at (40 + 140i, 420) from the primary screen's corner,
            // so slot 2 covers x 320 to 419.
            rects.emplace_back(screen.x() + 40 + 140 * i, screen.y() + 420, 100, 20);
            // Each click point is centred horizontally on its area and 60 px above it: slot 2's is
            // (370, 360) from the corner.
            points.emplace_back(screen.x() + 90 + 140 * i, screen.y() + 360);
        }
        config = RegionConfig::from_calibration(rects, points, QGuiApplication::primaryScreen()->name(), screen);
        // The same absolute rectangles the calibration was built from, so grab paints exactly
        // where the configuration sends the engine to look.
        rects_ = rects;
    }

    // Shows `text` in slot `slot` (an empty text leaves the slot blank).
    void show(int slot, const QString &text) {
        std::lock_guard lock(mutex_);
        show_locked(slot, text);
    }
    void show_all(const QStringList &texts) {
        for (int i = 0; i < 5; ++i) show(i, i < texts.size() ? texts[i] : QString());
    }
    // A card drawing in: slot `slot` shows the next of `frames` at each grab, then keeps the last.
    void animate(int slot, const QStringList &frames) {
        std::lock_guard lock(mutex_);
        frames_[size_t(slot)] = frames;
    }

    OCREngine::Dependencies dependencies() {
        OCREngine::Dependencies deps;
        deps.make_recognizer = [this](const TextRecognizerOptions &) { return std::make_unique<Recognizer>(this); };
        deps.open_capture = [this] { return std::make_unique<Capture>(this); };
        return deps;
    }

    RegionConfig config;
    // fail_capture makes every following grab throw, and grabs counts only successful grabs; both
    // are atomic so the test can touch them while another thread grabs.
    std::atomic<bool> fail_capture{false};
    std::atomic<int> grabs{0};

private:
    void show_locked(int slot, const QString &text) {
        // Level 0 is never a key in texts_, so a blank slot reads back as no text.
        int grey = 0;
        if (!text.isEmpty()) {
            auto it = std::find_if(texts_.begin(), texts_.end(), [&](auto &kv) { return kv.second == text; });
            if (it == texts_.end()) {
                // A new text takes the next level (20, then 40, 60 and so on) and a repeated text
                // reuses its level, so the same name always paints the same picture and can hit
                // the engine's cache; levels are never freed.
                grey = 20 + 20 * int(texts_.size());
                texts_[grey] = text;
            } else {
                grey = it->first;
            }
        }
        grey_[size_t(slot)] = grey;
    }

    struct Capture : ScreenCapture {
        explicit Capture(FakeShop *s) : shop(s) {}
        CapturedFrame grab(int left, int top, int width, int height) override {
            // Thrown before the counter moves, so a failed grab is not counted.
            if (shop->fail_capture) throw CaptureError("截图失败：测试桌面不可用");
            ++shop->grabs;
            std::lock_guard lock(shop->mutex_);
            // Every grab advances each pending animation by one frame, whatever area it covers;
            // once a queue is empty the slot keeps its last frame.
            for (size_t s = 0; s < 5; ++s)
                if (!shop->frames_[s].isEmpty()) shop->show_locked(int(s), shop->frames_[s].takeFirst());
            // Pixels outside every slot stay all zero, alpha included.
            CapturedFrame f{width, height, std::vector<std::uint8_t>(size_t(width) * height * 4, 0)};
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    // Grab coordinates are absolute desktop ones, compared with the absolute slot
                    // rectangles.
                    const QPoint p(left + x, top + y);
                    for (size_t s = 0; s < 5; ++s)
                        if (shop->rects_[s].contains(p)) {
                            std::uint8_t *px = &f.bgra[(size_t(y) * width + x) * 4];
                            px[0] = px[1] = px[2] = std::uint8_t(shop->grey_[s]);
                            px[3] = 255;
                        }
                }
            return f;
        }
        std::vector<MonitorRect> monitors() override { return {}; }
        FakeShop *shop;
    };
    struct Recognizer : LineRecognizer {
        explicit Recognizer(FakeShop *s) : shop(s) {}
        std::vector<RecognizedLine> recognize(const std::vector<PixelImage> &images,
                                              const std::vector<QString> &) override {
            std::lock_guard lock(shop->mutex_);
            std::vector<RecognizedLine> out;
            for (const PixelImage &img : images) {
                const int grey =
                    img.empty() ? 0 : img.pixels[(size_t(img.height / 2) * img.width + img.width / 2) * img.channels];
                auto it = shop->texts_.find(grey);
                // Unknown levels, 0 included, give an empty line and known ones give their text at
                // confidence 0.9; the second argument is ignored.
                out.push_back(it == shop->texts_.end() ? RecognizedLine{} : RecognizedLine{it->second, 0.9});
            }
            return out;
        }
        FakeShop *shop;
    };

    // Guards grey_, texts_ and frames_, written by the test thread and read by the capture and the
    // recogniser.
    std::mutex mutex_;
    std::vector<QRect> rects_;
    std::array<int, 5> grey_{};
    std::map<int, QString> texts_;
    std::array<QStringList, 5> frames_;
};

// Ids mapped to the names the fake shop shows; the engine matches read text against these names.
inline HeroNameTable test_hero_names() {
    return {{"TFT17_Akali", "阿卡丽"},         {"TFT17_Briar", "贝蕾亚"}, {"TFT17_Belveth", "卑尔维斯"},
            {"TFT17_MissFortune", "厄运小姐"}, {"TFT17_Jinx", "金克丝"},  {"TFT17_Veigar", "维迦"},
            {"TFT17_Viktor", "维克托"}};
}

}  // namespace velkor::test
