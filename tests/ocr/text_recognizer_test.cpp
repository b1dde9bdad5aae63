#include <algorithm>
#include <iostream>

#include <QDir>

#include <gtest/gtest.h>

#include "ocr_samples.h"
#include "support/temp_dir.h"
#include "velkor/bot/ocr_engine.h"
#include "velkor/config.h"
#include "velkor/platform/pixel_image_qt.h"
#include "velkor/user_error.h"

using namespace velkor;

namespace {

QString reference_heroes() { return QStringLiteral(VELKOR_REFERENCE_DIR "/set17_heroes.tsv"); }

TextRecognizerOptions model_options() {
    const QDir models(QDir(config().resource_root).filePath("models"));
    TextRecognizerOptions o;
    o.model_path = filesystem_path(models.filePath("ch_PP-OCRv4_rec_mobile.onnx"));
    o.keys_path = filesystem_path(models.filePath("ppocr_keys_v1.txt"));
    return o;
}

PixelImage rgb_from_qimage(const QImage &image) {
    PixelImage p = bgr_image_from_qimage(image);
    for (std::size_t i = 0; i + 2 < p.pixels.size(); i += 3) std::swap(p.pixels[i], p.pixels[i + 2]);
    return p;
}

// One recogniser for the whole program: loading the model costs a fraction of a second.
QtTextRecognizer &shared_recognizer() {
    static QtTextRecognizer recognizer(model_options());
    return recognizer;
}

}  // namespace

TEST(TextRecognizer, MissingFilesAreNamed) {
    TextRecognizerOptions o = model_options();
    o.model_path = "/nonexistent/model.onnx";
    try {
        QtTextRecognizer r(o);
        FAIL() << "no error";
    } catch (const UserError &e) {
        EXPECT_TRUE(e.text().contains("/nonexistent/model.onnx")) << e.text().toStdString();
    }
    o = model_options();
    o.keys_path = "/nonexistent/keys.txt";
    EXPECT_THROW({ QtTextRecognizer r(o); }, UserError);
}

TEST(TextRecognizer, ReadsRenderedNamesThroughTheRealModelInOneBatch) {
    QtTextRecognizer &r = shared_recognizer();
    EXPECT_EQ(r.character_count(), 6623);
    OcrSampleOptions options;
    options.variants = {"clean"};
    options.text_px = {18};
    options.fonts = {"Noto Sans CJK SC"};
    options.non_name_count = 3;
    auto heroes = read_reference_heroes(reference_heroes());
    ASSERT_EQ(heroes.size(), 63u);
    heroes.resize(5);
    auto samples = generate_ocr_samples(heroes, options);
    std::vector<PixelImage> images;
    for (const OcrSample &s : samples) images.push_back(rgb_from_qimage(s.image));
    images.push_back(PixelImage());  // an empty picture
    const auto lines = r.recognize(images);
    ASSERT_EQ(lines.size(), images.size());
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(lines[i].text, samples[i].text) << samples[i].name.toStdString();
        EXPECT_GT(lines[i].confidence, 0.8);
    }
    EXPECT_TRUE(lines[5].text.isEmpty());  // a blank slot
    EXPECT_TRUE(lines.back().text.isEmpty());
    EXPECT_EQ(lines.back().confidence, 0.0);

    // Batched and one at a time agree.
    EXPECT_EQ(r.recognize({images[2]}).at(0).text, lines[2].text);
}

TEST(TextRecognizer, MatchesASubsetOfTheGeneratedSetThroughTheEngine) {
    test::TempDataDir dir;
    auto heroes = read_reference_heroes(reference_heroes());
    OcrSampleOptions options;
    options.stride = 23;  // about 80 name pictures spread over heroes, fonts, sizes and variants
    options.non_name_count = 40;  // blank, gold, interface and trait or item names
    options.other_words = read_reference_other_words(reference_heroes(), heroes);
    const auto samples = generate_ocr_samples(heroes, options);

    OCREngine engine{OCREngine::Dependencies{
        [](const TextRecognizerOptions &) {
            struct Shared : LineRecognizer {
                std::vector<RecognizedLine> recognize(const std::vector<PixelImage> &images,
                                                      const std::vector<QString> &words) override {
                    return shared_recognizer().recognize(images, words);
                }
            };
            return std::make_unique<Shared>();
        },
        {}}};
    HeroNameTable names;
    for (const ReferenceHero &h : heroes) names.emplace_back(h.key, h.name);
    engine.set_hero_names(names);
    engine.load();

    int named = 0, right = 0, wrong = 0, empty = 0, empty_ok = 0;
    for (const OcrSample &s : samples) {
        const SlotDetail d = engine._recognize_images_detail({bgr_image_from_qimage(s.image)}).at(0);
        if (s.hero_id.isEmpty()) {
            ++empty;
            empty_ok += !d.hero_id;
            EXPECT_FALSE(d.hero_id) << s.name.toStdString() << " read as " << d.raw_text.toStdString();
        } else {
            ++named;
            right += d.hero_id == s.hero_id;
            wrong += d.hero_id && *d.hero_id != s.hero_id;
            if (d.hero_id != s.hero_id) std::cerr << "miss: " << s.name.toStdString() << " read as " << d.raw_text.toStdString() << "\n";
        }
    }
    EXPECT_GT(named, 60);
    EXPECT_EQ(wrong, 0);
    // A few names are still misread at the smallest, blurred sizes; the full set's figure comes
    // from velkor-ocr.
    EXPECT_GE(right, named * 95 / 100);
    EXPECT_EQ(empty_ok, empty);
}

// The model reads the rare 烬 as look-alikes (烛, 烟, 焗) and a lone 霞 often not at all; with the
// hero names to weigh, clearly more of these pictures are read right and none becomes another
// hero.
TEST(TextRecognizer, ExpectedNamesRescueSingleCharacterNames) {
    QtTextRecognizer &r = shared_recognizer();
    auto heroes = read_reference_heroes(reference_heroes());
    std::vector<QString> words;
    for (const ReferenceHero &h : heroes) words.push_back(h.name);
    std::erase_if(heroes, [](const ReferenceHero &h) { return h.name != QStringLiteral("烬") && h.name != QStringLiteral("霞"); });
    ASSERT_EQ(heroes.size(), 2u);
    OcrSampleOptions options;
    options.non_name_count = 0;
    const auto samples = generate_ocr_samples(heroes, options);
    std::vector<PixelImage> images;
    for (const OcrSample &s : samples) images.push_back(rgb_from_qimage(s.image));
    int free_right = 0, guided_right = 0, guided_other = 0;
    for (std::size_t start = 0; start < images.size(); start += 5) {
        const std::vector<PixelImage> five(images.begin() + std::ptrdiff_t(start), images.begin() + std::ptrdiff_t(std::min(images.size(), start + 5)));
        const auto free = r.recognize(five);
        const auto guided = r.recognize(five, words);
        for (std::size_t k = 0; k < five.size(); ++k) {
            free_right += free[k].text == samples[start + k].text;
            guided_right += guided[k].text == samples[start + k].text;
            guided_other += !guided[k].text.isEmpty() && guided[k].text != samples[start + k].text &&
                            std::find(words.begin(), words.end(), guided[k].text) != words.end();
        }
    }
    EXPECT_GE(guided_right, int(samples.size()) / 2) << "free reading: " << free_right;
    EXPECT_GE(guided_right, free_right + int(samples.size()) / 10);
    EXPECT_EQ(guided_other, 0);
}
