#include <algorithm>
#include <iostream>
#include <map>
#include <random>

#include <QDir>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include "model_fixture.h"
#include "ocr_samples.h"
#include "support/temp_dir.h"
#include "velkor/core/shop/ocr_engine.h"
#include "velkor/core/base/config.h"
#include "velkor/core/shop/pixel_image_qt.h"
#include "velkor/core/base/user_error.h"

using namespace velkor;
using velkor::test::model_options;
using velkor::test::rgb_from_qimage;

namespace {

QString reference_heroes() { return QStringLiteral(VELKOR_REFERENCE_DIR "/set17_heroes.tsv"); }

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

// Runs pictures through an engine on the shared recogniser and counts the outcomes; every
// picture without a hero must read as none.
struct EngineOutcome {
    int named = 0, right = 0, wrong = 0;
};

EngineOutcome run_through_engine(const std::vector<OcrSample> &samples, const std::vector<ReferenceHero> &heroes) {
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
    EngineOutcome outcome;
    for (const OcrSample &s : samples) {
        const SlotDetail d = engine._recognize_images_detail({bgr_image_from_qimage(s.image)}).at(0);
        if (s.hero_id.isEmpty()) {
            EXPECT_FALSE(d.hero_id) << s.name.toStdString() << " read as " << d.raw_text.toStdString();
            continue;
        }
        ++outcome.named;
        outcome.right += d.hero_id == s.hero_id;
        outcome.wrong += d.hero_id && *d.hero_id != s.hero_id;
        if (d.hero_id != s.hero_id)
            std::cerr << "miss: " << s.name.toStdString() << " read as " << d.raw_text.toStdString() << "\n";
    }
    return outcome;
}

TEST(TextRecognizer, MatchesASubsetOfTheGeneratedSetThroughTheEngine) {
    test::TempDataDir dir;
    auto heroes = read_reference_heroes(reference_heroes());
    OcrSampleOptions options;
    options.stride = 23;          // about 80 name pictures spread over heroes, fonts, sizes and variants
    options.non_name_count = 40;  // blank, gold, interface and trait or item names
    options.other_words = read_reference_other_words(reference_heroes(), heroes);
    const EngineOutcome outcome = run_through_engine(generate_ocr_samples(heroes, options), heroes);
    EXPECT_GT(outcome.named, 60);
    EXPECT_EQ(outcome.wrong, 0);
    // A few names are still misread at the smallest, blurred sizes; the full set's figure comes
    // from velkor-ocr.
    EXPECT_GE(outcome.right, outcome.named * 95 / 100);
}

TEST(TextRecognizer, MatchesASubsetOfTheCardArtSetThroughTheEngine) {
    test::TempDataDir dir;
    auto heroes = read_reference_heroes(reference_heroes());
    GameSampleOptions options;
    options.stride = 37;  // about 75 name pictures over heroes, faces, scales, variants, with and without the cost
    options.non_name_count = 48;  // art alone, trait and item names over art, blank, gold, interface
    options.other_words = read_reference_other_words(reference_heroes(), heroes);
    const EngineOutcome outcome = run_through_engine(generate_game_ocr_samples(heroes, options), heroes);
    EXPECT_GT(outcome.named, 70);
    EXPECT_EQ(outcome.wrong, 0);
    EXPECT_GE(outcome.right, outcome.named * 95 / 100);
}

// A card caught drawing in shows the left part of its name. The piece may look like a whole
// character of another name (the left of 泰 like 易, of 贾 or 雷 like 霞): it reads as the right
// hero or as nothing, never as another. The frames of the desktop set where that happened, per
// seed, and every frame of the one-character names themselves at 20 px (seed 17). Seed 5 and 9
// hold the pieces that the whole writing's width hid: the coin and cost beside the piece of 雷,
// light strokes of art beside the piece of 娑; and the piece of 泰 that the model itself reads as 易
// (seed 9, serif).
// The hero pictures of a seed's desktop set, rendered once for the whole program.
const std::vector<OcrSample> &desktop_samples(const std::vector<ReferenceHero> &heroes, unsigned seed) {
    static std::map<unsigned, std::vector<OcrSample>> rendered;
    auto it = rendered.find(seed);
    if (it == rendered.end()) {
        DesktopSampleOptions options;
        options.seed = seed;
        options.non_name_count = 0;
        it = rendered.emplace(seed, generate_desktop_ocr_samples(heroes, options)).first;
    }
    return it->second;
}

TEST(TextRecognizer, NamesDrawingInNeverReadAsAnotherHero) {
    test::TempDataDir dir;
    auto heroes = read_reference_heroes(reference_heroes());
    const struct {
        unsigned seed;
        QStringList seen_wrong;
        bool single_characters;
    } cases[] = {
        {17,
         {"desk_TFT17_Talon_20_drawin_20", "desk_TFT17_Talon_30_drawin_20", "desk_TFT17_Jax_20_drawin_20",
          "desk_TFT17_Ornn_13_drawin_20", "desk_TFT17_RekSai_13_drawin_20", "desk_TFT17_RekSai_15_drawin_20",
          "desk_TFT17_RekSai_20_drawin_20"},
         true},
        {5,
         {"desk_TFT17_Sona_11_drawin_20", "desk_TFT17_RekSai_13_drawin_20", "desk_TFT17_RekSai_15_drawin_20"},
         false},
        {9, {"desk_TFT17_RekSai_30_drawin_20", "desk_TFT17_Talon_15_drawin_20"}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seed);
        std::vector<OcrSample> frames;
        for (const OcrSample &s : desktop_samples(heroes, c.seed))
            if (s.variant == "drawin" &&
                (c.seen_wrong.contains(s.name) || (c.single_characters && s.text.size() == 1 && s.text_px == 20)))
                frames.push_back(s);
        ASSERT_EQ(frames.size(), std::size_t(c.seen_wrong.size() + (c.single_characters ? 5 * 4 : 0)));
        EXPECT_EQ(run_through_engine(frames, heroes).wrong, 0);
    }
}

// A whole one-character name is as wide as it is high, or nearly (易, 劫): the rules for pieces of
// names leave every static picture of 易, 慎, 霞 and 劫 at 15, 20 and 30 px read right (seed 17),
// also where the area cuts into the character.
TEST(TextRecognizer, WholeOneCharacterNamesReadRightInEveryStaticCondition) {
    test::TempDataDir dir;
    auto heroes = read_reference_heroes(reference_heroes());
    std::vector<OcrSample> samples;
    for (const OcrSample &s : desktop_samples(heroes, 17))
        if (s.variant != "drawin" && s.text.size() == 1 && s.text != QStringLiteral("烬") && s.text_px >= 15)
            samples.push_back(s);
    ASSERT_EQ(samples.size(), 4u * 3 * 8);
    const EngineOutcome outcome = run_through_engine(samples, heroes);
    EXPECT_EQ(outcome.right, outcome.named);
}

// Card art without any white writing on it reads as nothing, also where the model's output on the
// art comes within reach of a one-character name (seed 17: read as 易 at e^-6.7 through the whole-line
// words) or where the model itself reads a character of a name in it (seed 9: a lone 美 at 4 %,
// which the matcher takes for 娜美).
TEST(TextRecognizer, ArtWithoutWritingIsNoHero) {
    test::TempDataDir dir;
    auto heroes = read_reference_heroes(reference_heroes());
    const struct {
        unsigned seed;
        int number;
    } cases[] = {{17, 216}, {9, 378}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seed);
        GameSampleOptions options;
        options.seed = c.seed;
        options.stride = 1 << 30;  // the first name picture only: the slots without a hero come from the same draws
        options.non_name_count = c.number + 1;
        options.other_words = read_reference_other_words(reference_heroes(), heroes);
        const QString wanted = QStringLiteral("game_none_art_%1").arg(c.number, 4, 10, QLatin1Char('0'));
        std::vector<OcrSample> art;
        for (OcrSample &s : generate_game_ocr_samples(heroes, options))
            if (s.name == wanted) art.push_back(std::move(s));
        ASSERT_EQ(art.size(), 1u);
        run_through_engine(art, heroes);  // checks that a slot without a hero names none
    }
}

// Small names whose rare characters the model reads as look-alikes (烬 as 爆 or 煜, 维迦 as 维训,
// 霞 as 露 at 11 px) are read right once the hero list weighs the readings; without that weight
// they read as no hero.
TEST(TextRecognizer, LexiconPriorReadsSmallNamesTheModelMisreads) {
    test::TempDataDir dir;
    auto heroes = read_reference_heroes(reference_heroes());
    const QStringList missed = {"desk_TFT17_Jhin_11_clean", "desk_TFT17_Jhin_11_shift_right",
                                "desk_TFT17_Veigar_11_clip_bottom", "desk_TFT17_Xayah_11_tint",
                                "desk_TFT17_Pantheon_11_jpeg"};
    std::vector<OcrSample> samples;
    for (const OcrSample &s : desktop_samples(heroes, 17))
        if (missed.contains(s.name)) samples.push_back(s);
    ASSERT_EQ(samples.size(), std::size_t(missed.size()));
    const EngineOutcome outcome = run_through_engine(samples, heroes);
    EXPECT_EQ(outcome.right, outcome.named);

    std::vector<QString> words;
    for (const ReferenceHero &h : heroes) words.push_back(h.name);
    std::vector<PixelImage> images;
    for (const OcrSample &s : samples) images.push_back(rgb_from_qimage(s.image));
    TextRecognizerOptions without = model_options();
    without.lexicon_prior = false;
    without.small_line_second_look = false;  // which reads some of them right by itself
    QtTextRecognizer plain(without);
    const auto lines = plain.recognize(images, words);
    for (std::size_t i = 0; i < samples.size(); ++i)
        EXPECT_NE(lines[i].text, samples[i].text) << samples[i].name.toStdString() << ": read without the prior";
}

// Small names the enlargement blurs (烬 at 11 and 13 px, 霞 at 11 px with the area shifted into
// it) read right from the second, sharpened reading of small lines; without it they read as no
// hero.
TEST(TextRecognizer, SmallLinesAreReadAgainSharpened) {
    test::TempDataDir dir;
    auto heroes = read_reference_heroes(reference_heroes());
    const struct {
        unsigned seed;
        QStringList names;
    } cases[] = {
        {5, {"desk_TFT17_Jhin_11_clean", "desk_TFT17_Jhin_11_glow", "desk_TFT17_Jhin_13_clip_bottom"}},
        {17, {"desk_TFT17_Xayah_11_shift_right"}},
    };
    std::vector<QString> words;
    for (const ReferenceHero &h : heroes) words.push_back(h.name);
    TextRecognizerOptions without = model_options();
    without.small_line_second_look = false;
    QtTextRecognizer once(without);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seed);
        std::vector<OcrSample> samples;
        for (const OcrSample &s : desktop_samples(heroes, c.seed))
            if (c.names.contains(s.name)) samples.push_back(s);
        ASSERT_EQ(samples.size(), std::size_t(c.names.size()));
        const EngineOutcome outcome = run_through_engine(samples, heroes);
        EXPECT_EQ(outcome.right, outcome.named);
        std::vector<PixelImage> images;
        for (const OcrSample &s : samples) images.push_back(rgb_from_qimage(s.image));
        const auto lines = once.recognize(images, words);
        for (std::size_t i = 0; i < samples.size(); ++i)
            EXPECT_NE(lines[i].text, samples[i].text) << samples[i].name.toStdString() << ": read at once";
    }
}

// With the coin and the cost in the area the line reads as the name and more; the name is found
// as a part of it, also for a lone character beside the coin.
TEST(TextRecognizer, FindsNamesBesideTheCoinAndCost) {
    QtTextRecognizer &r = shared_recognizer();
    auto heroes = read_reference_heroes(reference_heroes());
    std::vector<QString> words;
    for (const ReferenceHero &h : heroes) words.push_back(h.name);
    const QStringList wanted = {QStringLiteral("波比"), QStringLiteral("卡莎"), QStringLiteral("千珏"),
                                QStringLiteral("劫"),   QStringLiteral("娜美"), QStringLiteral("努努和威朗普")};
    std::erase_if(heroes, [&](const ReferenceHero &h) { return !wanted.contains(h.name); });
    ASSERT_EQ(heroes.size(), std::size_t(wanted.size()));
    GameSampleOptions options;
    options.fonts = {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Serif CJK SC")};
    options.text_px = {20};
    options.variants = {QStringLiteral("clean")};
    options.cost_share = 1.0;
    options.non_name_count = 0;
    const auto samples = generate_game_ocr_samples(heroes, options);
    std::vector<PixelImage> images;
    for (const OcrSample &s : samples) images.push_back(rgb_from_qimage(s.image));
    const auto free = r.recognize(images);
    const auto guided = r.recognize(images, words);
    int longer = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        ASSERT_TRUE(samples[i].cost);
        longer += free[i].text.size() > samples[i].text.size();
        EXPECT_EQ(guided[i].text, samples[i].text)
            << samples[i].name.toStdString() << " read freely as " << free[i].text.toStdString();
    }
    EXPECT_GE(longer, int(samples.size()) / 2);  // the free reading does hold more than the name
}

// The model reads the rare 烬 as look-alikes (烛, 烟, 焗) and a lone 霞 often not at all; with the
// hero names to weigh, clearly more of these pictures are read right and none becomes another
// hero.
TEST(TextRecognizer, ExpectedNamesRescueSingleCharacterNames) {
    QtTextRecognizer &r = shared_recognizer();
    auto heroes = read_reference_heroes(reference_heroes());
    std::vector<QString> words;
    for (const ReferenceHero &h : heroes) words.push_back(h.name);
    std::erase_if(heroes, [](const ReferenceHero &h) {
        return h.name != QStringLiteral("烬") && h.name != QStringLiteral("霞");
    });
    ASSERT_EQ(heroes.size(), 2u);
    OcrSampleOptions options;
    options.non_name_count = 0;
    const auto samples = generate_ocr_samples(heroes, options);
    std::vector<PixelImage> images;
    for (const OcrSample &s : samples) images.push_back(rgb_from_qimage(s.image));
    int free_right = 0, guided_right = 0, guided_other = 0;
    for (std::size_t start = 0; start < images.size(); start += 5) {
        const std::vector<PixelImage> five(images.begin() + std::ptrdiff_t(start),
                                           images.begin() + std::ptrdiff_t(std::min(images.size(), start + 5)));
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

// White names over tiles of saturated colour, which the colour reading partly takes for writing
// of its own while the whiteness of the picture leaves only the name and its outline.
TEST(TextRecognizer, WhitenessSecondLookReadsNamesOverColouredArt) {
    auto heroes = read_reference_heroes(reference_heroes());
    std::vector<QString> words;
    for (const ReferenceHero &h : heroes) words.push_back(h.name);
    const QStringList names = {QStringLiteral("劫"),          QStringLiteral("霞"),     QStringLiteral("千珏"),
                               QStringLiteral("波比"),        QStringLiteral("卡莎"),   QStringLiteral("蕾欧娜"),
                               QStringLiteral("阿萝拉"),      QStringLiteral("崔斯特"), QStringLiteral("厄运小姐"),
                               QStringLiteral("努努和威朗普")};
    std::mt19937 rng(5);
    const QColor saturated[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::magenta, Qt::cyan};
    std::vector<PixelImage> images;
    for (const QString &name : names) {
        QImage image(150, 30, QImage::Format_RGB32);
        QPainter p(&image);
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2) p.fillRect(x, y, 2, 2, saturated[rng() % 6]);
        QFont font(QStringLiteral("Noto Sans CJK SC"));
        font.setPixelSize(20);
        QPainterPath path;
        path.addText(8, 22, font, name);
        p.setRenderHint(QPainter::Antialiasing);
        p.strokePath(path, QPen(QColor(20, 20, 20), 2.5));
        p.fillPath(path, Qt::white);
        p.end();
        images.push_back(rgb_from_qimage(image));
    }
    TextRecognizerOptions colour_only = model_options();
    colour_only.whiteness_second_look = false;
    QtTextRecognizer once(colour_only);
    const auto first = once.recognize(images, words);
    const auto both = shared_recognizer().recognize(images, words);
    int first_right = 0;
    for (int i = 0; i < names.size(); ++i) {
        first_right += first[std::size_t(i)].text == names[i];
        EXPECT_EQ(both[std::size_t(i)].text, names[i])
            << "read in colour as " << first[std::size_t(i)].text.toStdString();
    }
    EXPECT_LT(first_right, names.size()) << "the colour reading no longer misses any of these pictures";
}

// A pink interface button over a dark bar reads as nothing in colour; its whiteness is a faint grey
// blob that the whole-line case would take for 易. The second look does not rescue names from a
// picture that reads as nothing there.
TEST(TextRecognizer, WhitenessOfArtWithoutWritingIsNotReadAsAName) {
    const QImage picture(QStringLiteral(VELKOR_REFERENCE_DIR "/../ocr/interface_button.png"));
    ASSERT_FALSE(picture.isNull());
    std::vector<QString> words;
    for (const ReferenceHero &h : read_reference_heroes(reference_heroes())) words.push_back(h.name);
    const auto lines =
        shared_recognizer().recognize({rgb_from_qimage(picture.convertToFormat(QImage::Format_RGB32))}, words);
    EXPECT_TRUE(std::find(words.begin(), words.end(), lines.at(0).text) == words.end())
        << lines.at(0).text.toStdString();
}
