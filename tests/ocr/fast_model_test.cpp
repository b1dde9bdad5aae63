// The fast model that reads first: only the expected words it reads are kept, every other line is
// read again by the full model.
#include <algorithm>

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "ocr_samples.h"
#include "velkor/core/base/config.h"
#include "velkor/core/shop/ocr_engine.h"
#include "velkor/core/shop/pixel_image_qt.h"
#include "velkor/platform/recognition/text_recognizer.h"

using namespace velkor;

namespace {

QString model_file(const char *name) {
    return QDir(QDir(config().resource_root).filePath("models")).filePath(QString::fromLatin1(name));
}

TextRecognizerOptions full_model_options() {
    TextRecognizerOptions o;
    o.model_path = filesystem_path(model_file("ch_PP-OCRv4_rec_mobile.onnx"));
    o.keys_path = filesystem_path(model_file("ppocr_keys_v1.txt"));
    return o;
}

struct Pictures {
    std::vector<std::string> names;
    std::vector<PixelImage> heroes;       // card-art names
    std::vector<PixelImage> other_words;  // trait and item names over art: no hero
    std::vector<std::string> shown;       // the hero name each of `heroes` shows
};

const Pictures &pictures() {
    static const Pictures loaded = [] {
        Pictures p;
        const QString table = QStringLiteral(VELKOR_REFERENCE_DIR "/set17_heroes.tsv");
        const auto heroes = read_reference_heroes(table);
        for (const ReferenceHero &h : heroes) p.names.push_back(h.name.toStdString());
        GameSampleOptions o;
        o.other_words = read_reference_other_words(table, heroes);
        o.variants = {QStringLiteral("clean")};
        o.text_px = {20};
        o.stride = 29;
        o.non_name_count = 40;
        for (const OcrSample &s : generate_game_ocr_samples(heroes, o)) {
            if (!s.hero_id.isEmpty() && p.heroes.size() < 5) {
                p.heroes.push_back(rgb_image_from_qimage(s.image));
                p.shown.push_back(s.text.toStdString());
            } else if (s.hero_id.isEmpty() && s.variant == QLatin1String("word") && p.other_words.size() < 3) {
                p.other_words.push_back(rgb_image_from_qimage(s.image));
            }
        }
        return p;
    }();
    return loaded;
}

// Lines the models ran for one reading of `images`, and what was read.
struct Reading {
    int lines = 0;
    std::vector<TextLine> read;
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const TextLine &line : read) out.push_back(line.text);
        return out;
    }
};

Reading read(TextRecognizerOptions options, const std::vector<PixelImage> &images) {
    Reading r;
    options.input_observer = [&r](const float *, const std::array<std::int64_t, 4> &shape) {
        r.lines += int(shape[0]);
    };
    TextRecognizer recognizer(options);
    r.read = recognizer.recognize(images, pictures().names);
    return r;
}

bool kept_from_fast_model(const TextLine &line, const TextRecognizerOptions &options) {
    const auto &names = pictures().names;
    return std::find(names.begin(), names.end(), line.text) != names.end() && line.as_read &&
           line.confidence >= options.fast_model_min_confidence;
}

}  // namespace

// With the full model standing in as the fast one, both passes see the same lines, so the count
// of model runs shows which lines were read again: those not read as an expected word as they
// stand with confidence.
TEST(FastModel, OnlyLinesNotSurelyReadAsAnExpectedWordAreReadAgain) {
    const Pictures &p = pictures();
    ASSERT_EQ(p.heroes.size(), 5u);
    ASSERT_FALSE(p.other_words.empty());
    std::vector<PixelImage> all = p.heroes;
    all.insert(all.end(), p.other_words.begin(), p.other_words.end());
    TextRecognizerOptions cascade = full_model_options();
    cascade.fast_model_path = cascade.model_path;
    int expected_lines = 0, kept = 0;
    std::vector<std::string> expected_texts;
    for (const PixelImage &image : all) {
        const Reading alone = read(full_model_options(), {image});
        expected_texts.push_back(alone.read.at(0).text);
        const bool from_fast = kept_from_fast_model(alone.read[0], cascade);
        kept += from_fast;
        expected_lines += from_fast ? alone.lines : 2 * alone.lines;
    }
    const Reading both = read(cascade, all);
    EXPECT_EQ(both.texts(), expected_texts);
    EXPECT_EQ(both.lines, expected_lines);
    EXPECT_GE(kept, 3) << "most clean names are kept from the first reading";
    for (std::size_t i = 0; i < p.heroes.size(); ++i) EXPECT_EQ(expected_texts[i], p.shown[i]);
    for (std::size_t i = p.heroes.size(); i < all.size(); ++i)
        EXPECT_FALSE(kept_from_fast_model(read(full_model_options(), {all[i]}).read.at(0), cascade));
}

TEST(FastModel, AMissingFastModelIsNamed) {
    TextRecognizerOptions o = full_model_options();
    o.fast_model_path = "/nonexistent/fast.onnx";
    try {
        TextRecognizer r(o);
        FAIL() << "no error";
    } catch (const RecognitionError &e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/fast.onnx"), std::string::npos) << e.what();
    }
}

// The 8-bit copy that scripts/build makes reads these names as the full model does, and most of
// them need no second reading.
TEST(FastModel, TheEightBitCopyReadsNamesAsTheFullModelDoes) {
    const QString int8 = model_file("ch_PP-OCRv4_rec_mobile_int8.onnx");
    if (!QFileInfo(int8).isFile()) GTEST_SKIP() << "no 8-bit model (scripts/build makes it)";
    TextRecognizerOptions alone = full_model_options();
    alone.model_path = filesystem_path(int8);
    EXPECT_EQ(read(alone, pictures().heroes).texts(), pictures().shown);
    TextRecognizerOptions cascade = full_model_options();
    cascade.fast_model_path = filesystem_path(int8);
    const Reading both = read(cascade, pictures().heroes);
    EXPECT_EQ(both.texts(), pictures().shown);
    EXPECT_LT(both.lines, 2 * read(full_model_options(), pictures().heroes).lines);
}
