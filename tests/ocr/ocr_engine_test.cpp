#include <algorithm>
#include <deque>
#include <memory>

#include <QDir>

#include <gtest/gtest.h>

#include "ocr/ocr_engine_test_peer.h"
#include "support/temp_dir.h"
#include "velkor/core/shop/ocr_engine.h"
#include "velkor/core/base/user_error.h"

using namespace velkor;

namespace {

// Returns a fixed text per picture (keyed by its first byte) and counts what it was asked.
class ScriptedRecognizer : public LineRecognizer {
public:
    explicit ScriptedRecognizer(std::vector<int> *calls, std::vector<QString> *words = nullptr)
        : calls_(calls), words_(words) {}
    std::vector<RecognizedLine> recognize(const std::vector<PixelImage> &images,
                                          const std::vector<QString> &words) override {
        calls_->push_back(int(images.size()));
        if (words_) *words_ = words;
        std::vector<RecognizedLine> out;
        for (const PixelImage &image : images) {
            // The engine hands pictures over as red, green, blue: the first byte is the red one.
            const int red = image.pixels.empty() ? 0 : image.pixels[0];
            out.push_back(red >= 200   ? RecognizedLine{QStringLiteral(" 卡莎 "), 0.9}
                          : red >= 100 ? RecognizedLine{QStringLiteral("莫拉斯"), 0.7}
                                       : RecognizedLine{});
        }
        return out;
    }

private:
    std::vector<int> *calls_;
    std::vector<QString> *words_;
};

// A screen of one colour per column band that grabs at `scale` pixels per requested pixel.
class FakeCapture : public ScreenCapture {
public:
    explicit FakeCapture(int scale, std::vector<QRect> *grabs) : scale_(scale), grabs_(grabs) {}
    CapturedFrame grab(int left, int top, int width, int height) override {
        grabs_->push_back(QRect(left, top, width, height));
        CapturedFrame f;
        f.width = width * scale_;
        f.height = height * scale_;
        f.bgra.resize(std::size_t(f.width) * f.height * 4);
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                std::uint8_t *p = f.bgra.data() + (std::size_t(y) * f.width + x) * 4;
                const int desktop_x = left + x / scale_, desktop_y = top + y / scale_;
                p[0] = std::uint8_t(desktop_y), p[1] = 0, p[2] = std::uint8_t(desktop_x), p[3] = 255;
            }
        return f;
    }
    std::vector<MonitorRect> monitors() override { return {}; }

private:
    int scale_;
    std::vector<QRect> *grabs_;
};

// A screen that shows pictures side by side, SPACING pixels apart on its top row: each grab takes
// the next set of pictures, and the last set stays on the screen.
class PictureScreen : public ScreenCapture {
public:
    static constexpr int SPACING = 200;
    using Frames = std::deque<std::vector<PixelImage>>;

    explicit PictureScreen(std::shared_ptr<Frames> frames) : frames_(std::move(frames)) {}
    static QRect slot_rect(std::size_t index, const PixelImage &picture) {
        return QRect(int(index) * SPACING, 0, picture.width, picture.height);
    }
    CapturedFrame grab(int left, int top, int width, int height) override {
        const std::vector<PixelImage> shown = frames_->front();
        if (frames_->size() > 1) frames_->pop_front();
        CapturedFrame f;
        f.width = width;
        f.height = height;
        f.bgra.assign(std::size_t(width) * height * 4, 0);
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const QRect at = slot_rect(i, shown[i]);
            for (int y = 0; y < at.height(); ++y)
                for (int x = 0; x < at.width(); ++x) {
                    const int gx = at.x() + x - left, gy = at.y() + y - top;
                    if (gx < 0 || gy < 0 || gx >= width || gy >= height) continue;
                    std::uint8_t *p = f.bgra.data() + (std::size_t(gy) * width + gx) * 4;
                    std::copy_n(shown[i].row(y) + 3 * x, 3, p);
                    p[3] = 255;
                }
        }
        return f;
    }
    std::vector<MonitorRect> monitors() override { return {}; }

private:
    std::shared_ptr<Frames> frames_;
};

PixelImage solid(int w, int h, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    PixelImage image(w, h, 3);
    for (std::size_t i = 0; i < image.pixels.size(); i += 3)
        image.pixels[i] = b, image.pixels[i + 1] = g, image.pixels[i + 2] = r;
    return image;
}

struct EngineFixture : ::testing::Test {
    test::TempDataDir dir;
    std::vector<int> calls;
    std::vector<QString> expected_words;  // what the engine last handed the recogniser
    std::vector<QRect> grabs;
    int scale = 1;
    OCREngine engine{OCREngine::Dependencies{
        [this](const TextRecognizerOptions &) { return std::make_unique<ScriptedRecognizer>(&calls, &expected_words); },
        [this] { return std::make_unique<FakeCapture>(scale, &grabs); }}};
    std::shared_ptr<PictureScreen::Frames> frames = std::make_shared<PictureScreen::Frames>();
    // An engine that reads the shop from the picture screen, as a scan of the program does.
    std::unique_ptr<OCREngine> screen_engine(const HeroNameTable &names) {
        auto e = std::make_unique<OCREngine>(
            OCREngine::Dependencies{[this](const TextRecognizerOptions &) {
                                        return std::make_unique<ScriptedRecognizer>(&calls, &expected_words);
                                    },
                                    [this] { return std::make_unique<PictureScreen>(frames); }});
        e->set_hero_names(names);
        return e;
    }
    std::unique_ptr<OCREngine> reader = screen_engine({{"TFT17_Kaisa", "卡莎"}, {"TFT17_Morgana", "莫甘娜"}});
    // One scan of `e` over the screen showing `shown` in turn, a set per capture.
    std::vector<SlotDetail> scan(OCREngine &e, const std::vector<std::vector<PixelImage>> &shown) {
        frames->assign(shown.begin(), shown.end());
        std::vector<QRect> rects;
        for (std::size_t i = 0; i < shown.front().size(); ++i)
            rects.push_back(PictureScreen::slot_rect(i, shown.front()[i]));
        return e.recognize_all_details(rects);
    }
    void SetUp() override {
        engine.set_hero_names(HeroNameTable{{"TFT17_Kaisa", "卡莎"}, {"TFT17_Morgana", "莫甘娜"}});
    }
};

}  // namespace

TEST(SlotThumbnail, SamplesEvenlyIncludingBothEnds) {
    PixelImage image(95, 23, 3);  // columns j·94/47 = 2j, rows i·22/11 = 2i
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 95; ++x) {
            std::uint8_t *p = image.row(y) + 3 * x;
            p[0] = std::uint8_t(x), p[1] = std::uint8_t(y), p[2] = 2;  // grey = (x + y + 2) / 3, truncated
        }
    const SlotThumb t = OCREngineTestPeer::make_thumb(image);
    EXPECT_EQ(t.values[0], 0);                  // (0 + 0 + 2) / 3
    EXPECT_EQ(t.values[47], (94 + 0 + 2) / 3);  // last column
    EXPECT_EQ(t.values[11 * 48 + 47], (94 + 22 + 2) / 3);
    EXPECT_EQ(t.values[5 * 48 + 7], (14 + 10 + 2) / 3);
    EXPECT_EQ(OCREngineTestPeer::make_thumb(PixelImage()), SlotThumb{});
}

TEST(SlotThumbnail, DifferenceIsTheMeanAbsoluteGreyChange) {
    SlotThumb a, b;
    for (std::size_t i = 0; i < a.values.size(); ++i) a.values[i] = 100, b.values[i] = i % 2 ? 106 : 94;
    EXPECT_DOUBLE_EQ(OCREngineTestPeer::thumb_diff(a, b), 6.0);
    b.values[0] = 95;
    EXPECT_LT(OCREngineTestPeer::thumb_diff(a, b), 6.0);
}

TEST_F(EngineFixture, SlotCacheReusesUnchangedSlotsAndRecognisesChangedOnesInOneBatch) {
    std::vector<PixelImage> shop = {solid(60, 20, 0, 0, 250), solid(60, 20, 0, 0, 150), solid(60, 20, 0, 0, 10)};
    auto first = scan(*reader, {shop});
    EXPECT_EQ(calls, std::vector<int>{3});
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0].hero_id, QStringLiteral("TFT17_Kaisa"));
    EXPECT_EQ(first[0].raw_text, QStringLiteral("卡莎"));
    EXPECT_EQ(first[0].text_parts, QStringList{QStringLiteral("卡莎")});
    EXPECT_DOUBLE_EQ(first[0].score, 1.0);
    EXPECT_EQ(first[1].hero_id, std::nullopt);
    EXPECT_DOUBLE_EQ(first[1].score, 0.7);  // no match: the recogniser's confidence
    EXPECT_TRUE(first[2].raw_text.isEmpty());
    EXPECT_TRUE(first[2].text_parts.isEmpty());
    for (const SlotDetail &d : first) EXPECT_FALSE(d.cache_hit);
    // The recogniser is told which names the shop can show, in the table's order.
    EXPECT_EQ(expected_words, (std::vector<QString>{QStringLiteral("卡莎"), QStringLiteral("莫甘娜")}));

    // Slot 1 brightens by a mean grey difference of 2 (below 6), slot 0 by exactly 6.
    shop[0] = solid(60, 20, 9, 9, 250);  // (9 + 9 + 250) / 3 − 250 / 3 = 6
    shop[1] = solid(60, 20, 3, 3, 150);
    auto second = scan(*reader, {shop});
    EXPECT_EQ(calls, (std::vector<int>{3, 1}));  // only slot 0 again
    EXPECT_FALSE(second[0].cache_hit);
    EXPECT_TRUE(second[1].cache_hit);
    EXPECT_EQ(second[1].raw_text, QStringLiteral("莫拉斯"));
    EXPECT_FALSE(second[2].cache_hit);  // an empty text never counts as reused
    EXPECT_TRUE(second[2].raw_text.isEmpty());

    // A different number of slots starts over.
    scan(*reader, {{shop[0], shop[1]}});
    EXPECT_EQ(calls, (std::vector<int>{3, 1, 2}));
}

// A small name (11 px, a laptop screen) appearing on an empty strip, or its last stroke drawing in,
// changes a few pixels of the slot and hardly any of its thumbnail. It still counts as a change,
// and the capture before the last stroke is not settled, so that its reading (the name without
// that stroke) is not kept in place of the finished name's.
TEST_F(EngineFixture, AFewPixelsThatChangeAreAChangeAndKeepASlotSettling) {
    const PixelImage drawn_in = solid(144, 32, 0, 0, 250);  // grey 83
    const auto with_stroke = [&](int columns, int rows, std::uint8_t grey) {
        PixelImage image = drawn_in;
        for (int y = 13; y < 13 + rows; ++y)
            for (int x = 100; x < 100 + columns; ++x) std::fill_n(image.row(y) + std::size_t(x) * 3, 3, grey);
        return image;
    };
    const PixelImage finished = with_stroke(2, 6, 20);
    ASSERT_LT(
        OCREngineTestPeer::thumb_diff(OCREngineTestPeer::make_thumb(drawn_in), OCREngineTestPeer::make_thumb(finished)),
        1.0);

    const struct {
        PixelImage next;
        bool changed;
    } cases[] = {
        {finished, true},                 // twelve pixels drawn
        {drawn_in, false},                // the same picture
        {with_stroke(1, 2, 20), false},   // at most two pixels differ (noise)
        {with_stroke(2, 6, 100), false},  // a faint change of tone is no drawing
    };
    for (const auto &c : cases) {
        const auto fresh = screen_engine({{"TFT17_Kaisa", "卡莎"}});
        // The next scan sees the slot changed, and reads it again.
        calls.clear();
        scan(*fresh, {{drawn_in}});
        const auto next = scan(*fresh, {{c.next}});
        EXPECT_EQ(calls.size(), c.changed ? 2u : 1u);
        EXPECT_EQ(next.at(0).cache_hit, !c.changed);
        // A capture followed by this one is still settling, and its reading is not kept.
        const auto settling = screen_engine({{"TFT17_Kaisa", "卡莎"}});
        const auto result = scan(*settling, {{drawn_in}, {c.next}});
        ASSERT_EQ(result.size(), 1u);
        EXPECT_EQ(result[0].settling, c.changed);
        EXPECT_EQ(result[0].hero_id.has_value(), !c.changed);
    }
}

TEST_F(EngineFixture, NamesThatArriveLaterMatchTheReadingsOfUnchangedSlots) {
    // The shop was on the screen before the comps' hero names arrived: 莫拉斯 matched nothing.
    const std::vector<PixelImage> shop = {solid(60, 20, 0, 0, 150), solid(60, 20, 0, 0, 250)};
    auto before = scan(*reader, {shop});
    ASSERT_EQ(before.size(), 2u);
    EXPECT_EQ(before[0].hero_id, std::nullopt);

    reader->set_hero_names(HeroNameTable{{"TFT17_Rammus", "莫拉斯"}});
    auto after = scan(*reader, {shop});
    EXPECT_EQ(calls, (std::vector<int>{2}));  // the pictures are the same: nothing is read again
    EXPECT_TRUE(after[0].cache_hit);
    EXPECT_EQ(after[0].hero_id, QStringLiteral("TFT17_Rammus"));
    EXPECT_DOUBLE_EQ(after[0].score, 1.0);
    EXPECT_EQ(after[1].hero_id, std::nullopt);  // 卡莎 is no longer a name
    EXPECT_DOUBLE_EQ(after[1].score, 0.9);
}

TEST_F(EngineFixture, OneGrabPerScanCropsScaledAtDevicePixelRatioOneAndTwo) {
    dir.config();
    engine.load();
    const std::vector<QRect> rects = {QRect(100, 50, 10, 4), QRect(130, 52, 10, 4), QRect(160, 50, 12, 6)};
    for (int s : {1, 2}) {
        OCREngine e{OCREngine::Dependencies{
            [this](const TextRecognizerOptions &) { return std::make_unique<ScriptedRecognizer>(&calls); },
            [this, s] { return std::make_unique<FakeCapture>(s, &grabs); }}};
        grabs.clear();
        auto images = e.screenshot_regions(rects);
        ASSERT_EQ(grabs, std::vector<QRect>{QRect(100, 50, 72, 6)}) << s;
        ASSERT_EQ(images.size(), 3u);
        EXPECT_EQ(images[1].width, 10 * s);
        EXPECT_EQ(images[1].height, 4 * s);
        EXPECT_EQ(images[1].row(0)[2], 130);  // red carries the desktop column, blue the row
        EXPECT_EQ(images[1].row(0)[0], 52);
        EXPECT_EQ(images[2].row(6 * s - 1)[3 * (12 * s - 1) + 2], 171);
        auto details = e.recognize_all_details(rects);
        ASSERT_EQ(details.size(), 3u);
        EXPECT_GE(details[0].screenshot_ms, 0.0);
        EXPECT_DOUBLE_EQ(details[0].screenshot_ms, details[2].screenshot_ms);
    }
    EXPECT_TRUE(engine.recognize_all_details({}).empty());
}

TEST(CaptureCrop, ClampsToTheGrab) {
    const std::vector<QRect> rects = {QRect(0, 0, 5, 5), QRect(3, 3, 5, 5)};
    const QRect bounds = bounding_capture_rect(rects);
    EXPECT_EQ(bounds, QRect(0, 0, 8, 8));
    // A grab smaller than asked (the screen edge): the far crop is cut at the grab.
    auto boxes = capture_crop_boxes(rects, bounds, 6, 6);
    EXPECT_EQ(boxes[1], (CropBox{2, 2, 6, 6}));  // round(3·0.75) = 2, width round(3.75) = 4 → 6
    // 2 × 1.25 = 2.5 rounds to 2, for offsets and sizes alike.
    boxes = capture_crop_boxes({QRect(0, 0, 4, 4), QRect(2, 2, 2, 2)}, QRect(0, 0, 4, 4), 5, 5);
    EXPECT_EQ(boxes[1], (CropBox{2, 2, 4, 4}));
}

TEST(NativeTarget, PairsScreensAndMonitorsByTheirSortedRank) {
    // Qt lists the right-hand screen first; sorted, the left one has rank 0.
    const std::vector<ScreenInfo> screens = {{"R", QRect(1280, 0, 1280, 720), 1.5}, {"L", QRect(0, 0, 1280, 720), 1.5}};
    const std::vector<MonitorRect> monitors = {{1920, 0, 1920, 1080}, {0, 0, 1920, 1080}};
    EXPECT_EQ(native_target_rect("R", QRect(1280, 0, 1280, 720), screens, monitors), QRect(1920, 0, 1920, 1080));
    EXPECT_EQ(native_target_rect("", QRect(0, 0, 1280, 720), screens, monitors), QRect(0, 0, 1920, 1080));
    // More screens than monitors: the chosen screen's geometry times its ratio.
    EXPECT_EQ(native_target_rect("R", QRect(1280, 0, 1280, 720), screens, {{0, 0, 1920, 1080}}),
              QRect(1920, 0, 1920, 1080));
    const std::vector<ScreenInfo> zero_ratio = {{"A", QRect(0, 0, 800, 600), 1.0}, {"B", QRect(800, 0, 801, 601), 0.0}};
    EXPECT_EQ(native_target_rect("B", QRect(800, 0, 801, 601), zero_ratio, {{0, 0, 800, 600}}),
              QRect(800, 0, 801, 601));
    EXPECT_EQ(native_target_rect("A", QRect(1, 2, 3, 4), screens, {}), QRect(1, 2, 3, 4));
}

TEST(ThreadCountVariables, ParseIntegersAndFallBackToOne) {
    struct Case {
        const char *value;
        int expected;
    };
    for (Case c : {Case{"4", 4}, {" -2 ", -2}, {"+3", 3}, {"abc", 1}, {"", 1}, {"2.5", 1}, {"0", 0}}) {
        qputenv("VELKOR_TEST_THREADS", c.value);
        EXPECT_EQ(OCREngineTestPeer::env_int("VELKOR_TEST_THREADS", 1), c.expected) << c.value;
    }
    qunsetenv("VELKOR_TEST_THREADS");
    EXPECT_EQ(OCREngineTestPeer::env_int("VELKOR_TEST_THREADS", 1), 1);
    qputenv("VELKOR_OCR_ORT_INTRA_THREADS", "3");
    qputenv("VELKOR_OCR_ORT_INTER_THREADS", "x");
    OCREngine engine;
    EXPECT_EQ(engine.ort_intra_threads(), 3);
    EXPECT_EQ(engine.ort_inter_threads(), 1);
    EXPECT_EQ(engine._build_rec_config().intra_threads, 3);
    EXPECT_FALSE(engine._build_rec_config().cpu_memory_arena);
    qunsetenv("VELKOR_OCR_ORT_INTRA_THREADS");
    qunsetenv("VELKOR_OCR_ORT_INTER_THREADS");
}

TEST(HeroNames, SetterReplacesWholeTablesAndTheFileFillsAnEmptyOne) {
    test::TempDataDir dir;
    const QString file = QDir(dir.config().raw_data_dir).filePath("entity_units.json");
    test::write_test_file(file, R"({"TFT17_Jinx": {"name": "金克丝"}, "TFT17_Yi": {}, "": {"name": "无"}})");
    OCREngine engine{OCREngine::Dependencies{}};
    engine.load();
    EXPECT_EQ(*engine.hero_names(), (HeroNameTable{{"TFT17_Jinx", "金克丝"}, {"TFT17_Yi", "TFT17_Yi"}}));

    auto before = engine.hero_names();
    engine.set_hero_names(HeroNameTable{});  // an empty input changes nothing
    EXPECT_EQ(engine.hero_names(), before);
    engine.set_hero_names(HeroNameTable{{"", "无"}});  // nor one of no id
    EXPECT_EQ(engine.hero_names(), before);
    engine.set_hero_names(HeroNameTable{{"TFT17_Lux", ""}, {"TFT17_Zed", "劫"}});
    EXPECT_EQ(*engine.hero_names(), (HeroNameTable{{"TFT17_Lux", "TFT17_Lux"}, {"TFT17_Zed", "劫"}}));
    EXPECT_EQ(*before, (HeroNameTable{{"TFT17_Jinx", "金克丝"},
                                      {"TFT17_Yi", "TFT17_Yi"}}));  // a match in flight keeps its table
}

TEST(HeroNames, MissingFileLeavesTheTableEmptyAndAMalformedOneFailsLoad) {
    test::TempDataDir dir;
    OCREngine missing{OCREngine::Dependencies{}};
    missing.load();
    EXPECT_TRUE(missing.is_loaded());
    EXPECT_TRUE(missing.hero_names()->empty());
    EXPECT_EQ(missing._match_hero(QStringLiteral("卡莎")).hero_id, std::nullopt);

    test::write_test_file(QDir(dir.config().raw_data_dir).filePath("entity_units.json"), "{broken");
    OCREngine broken{OCREngine::Dependencies{}};
    EXPECT_THROW(broken.load(), UserError);
    EXPECT_FALSE(broken.is_loaded());
    test::write_test_file(QDir(dir.config().raw_data_dir).filePath("entity_units.json"), "{}");
    EXPECT_NO_THROW(broken.load());  // the next load tries again
    EXPECT_TRUE(broken.is_loaded());
}

// The names usually arrive with the data after the engine loaded: an empty table is worth one
// warning only once the data load has ended without them.
QStringList ocr_warnings;
void collect_ocr_warning(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    if (type == QtWarningMsg && context.category && QByteArray(context.category) == "velkor.ocr") ocr_warnings << text;
}

TEST(HeroNames, MissingNamesAreReportedOnceAfterTheDataLoadNotAtStart) {
    test::TempDataDir dir;
    ocr_warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collect_ocr_warning);
    OCREngine engine{OCREngine::Dependencies{}};
    engine.load();
    EXPECT_TRUE(ocr_warnings.isEmpty()) << ocr_warnings.join('\n').toStdString();
    EXPECT_TRUE(engine.warn_if_no_hero_names());
    EXPECT_FALSE(engine.warn_if_no_hero_names());  // once
    EXPECT_EQ(ocr_warnings, QStringList{QStringLiteral("entity_units.json 不存在，OCR 匹配库为空")});

    OCREngine with_data{OCREngine::Dependencies{}};
    with_data.load();
    with_data.set_hero_names(HeroNameTable{{"TFT17_Zed", "劫"}});
    EXPECT_FALSE(with_data.warn_if_no_hero_names());
    qInstallMessageHandler(previous);
    EXPECT_EQ(ocr_warnings.size(), 1);
}

// A name the recogniser chose over its own reading stands only while that reading names no other
// hero by itself.
TEST(OcrEngineMatching, AChosenNameNeverOverrulesAReadingOfAnotherHero) {
    struct Case {
        const char *text, *free_text, *hero;
    };
    const std::vector<Case> cases = {
        {"烬", "", "TFT17_Jhin"},       // read as itself
        {"烬", "爆", "TFT17_Jhin"},     // the reading names nobody
        {"卡莎", "卡", "TFT17_Kaisa"},  // the reading names the same hero
        {"烬", "卡莎", nullptr},        // the reading names another hero
        {"烬", "莫甘", nullptr},
    };
    for (const Case &c : cases) {
        struct Fixed : LineRecognizer {
            RecognizedLine line;
            std::vector<RecognizedLine> recognize(const std::vector<PixelImage> &images,
                                                  const std::vector<QString> &) override {
                return std::vector<RecognizedLine>(images.size(), line);
            }
        };
        const RecognizedLine line{QString::fromUtf8(c.text), 0.5, QString::fromUtf8(c.free_text)};
        OCREngine engine{OCREngine::Dependencies{[line](const TextRecognizerOptions &) {
                                                     auto r = std::make_unique<Fixed>();
                                                     r->line = line;
                                                     return r;
                                                 },
                                                 {}}};
        engine.set_hero_names(
            HeroNameTable{{"TFT17_Kaisa", "卡莎"}, {"TFT17_Morgana", "莫甘娜"}, {"TFT17_Jhin", "烬"}});
        const SlotDetail d = engine._recognize_images_detail({solid(60, 20, 0, 0, 250)}).at(0);
        if (c.hero)
            EXPECT_EQ(d.hero_id, QString::fromUtf8(c.hero)) << c.text << " over " << c.free_text;
        else
            EXPECT_EQ(d.hero_id, std::nullopt) << c.text << " over " << c.free_text;
    }
}
