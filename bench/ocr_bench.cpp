// Shop recognition latency: five freshly changed name areas recognised the program's way (trimmed
// lines, each at its own width) against the same five padded the usual PP-OCR way (every line to
// at least 320 columns), with both paths' accuracy on the whole generated set; a scan of five
// unchanged slots; five card-art name areas with the coin and cost beside the names (where names
// are found as a part of the line); decoding one line against the hero names; and the memory of
// the loaded model.
// One intra-op thread unless VELKOR_OCR_ORT_INTRA_THREADS says otherwise.
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <QDir>
#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include "ocr_samples.h"
#include "shop_picture.h"
#include "velkor/core/shop/name_strip.h"
#include "velkor/core/shop/hero_matcher.h"
#include "velkor/core/shop/ocr_engine.h"
#include "velkor/core/base/config.h"
#include "velkor/core/shop/pixel_image_qt.h"
#include "velkor/core/shop/qt_text_recognizer.h"
#include "velkor/platform/recognition/ctc_decoder.h"
#include "velkor/platform/utf8.h"

using namespace velkor;

namespace {

long status_kib(const char *field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    return -1;
}

TextRecognizerOptions options_for(bool standard) {
    OCREngine engine{OCREngine::Dependencies{}};
    TextRecognizerOptions o = engine._build_rec_config();
    if (standard) {
        o.trim_margins = false;
        o.min_input_width = 320;
    }
    return o;
}

struct Data {
    std::vector<ReferenceHero> heroes;
    HeroNameTable names;
    std::vector<OcrSample> samples;  // the evaluation pictures
    std::vector<PixelImage> shop;    // five realistic name areas (~110 × 26)
    std::vector<PixelImage> card;    // five card-art name areas with the coin and cost (~200 × 30)
};

// Rendering names needs a GUI application; the benchmark program has none of its own.
void ensure_gui_application() {
    static int argc = 1;
    static char name[] = "bench_ocr";
    static char *argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);
}

const Data &data() {
    ensure_gui_application();
    static Data loaded = [] {
        Data d;
        d.heroes = read_reference_heroes(QStringLiteral(VELKOR_REFERENCE_SOURCE "/set17_heroes.tsv"));
        for (const auto &h : d.heroes) d.names.emplace_back(h.key, h.name);
        OcrSampleOptions o;
        o.other_words =
            read_reference_other_words(QStringLiteral(VELKOR_REFERENCE_SOURCE "/set17_heroes.tsv"), d.heroes);
        d.samples = generate_ocr_samples(d.heroes, o);
        OcrSampleOptions shop;
        shop.text_px = {18};
        shop.variants = {"clean"};
        shop.fonts = {"Noto Sans CJK SC"};
        shop.non_name_count = 0;
        shop.stride = 9;
        auto five = generate_ocr_samples(d.heroes, shop);
        for (std::size_t i = 0; i < 5 && i < five.size(); ++i) d.shop.push_back(rgb_image_from_qimage(five[i].image));
        GameSampleOptions card;
        card.text_px = {20};
        card.variants = {"clean"};
        card.fonts = {"Noto Sans CJK SC"};
        card.cost_share = 1.0;
        card.non_name_count = 0;
        card.stride = 9;
        auto cards = generate_game_ocr_samples(d.heroes, card);
        for (std::size_t i = 0; i < 5 && i < cards.size(); ++i) d.card.push_back(rgb_image_from_qimage(cards[i].image));
        return d;
    }();
    return loaded;
}

// CPU time of the calling thread; with one intra-op thread the model runs on it, and time the
// machine gives to other guests does not count.
double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// How a recognition path fares on the whole generated set (batches of five): name pictures
// matched to the right and to a wrong hero, and slots without a name matched to none.
struct Accuracy {
    double right_pct = 0, wrong_pct = 0, no_hero_pct = 0;
};

Accuracy accuracy(QtTextRecognizer &recognizer, const std::vector<QString> &words) {
    const Data &d = data();
    int named = 0, right = 0, wrong = 0, unnamed = 0, no_hero = 0;
    for (std::size_t start = 0; start < d.samples.size(); start += 5) {
        std::vector<PixelImage> batch;
        for (std::size_t i = start; i < std::min(d.samples.size(), start + 5); ++i)
            batch.push_back(rgb_image_from_qimage(d.samples[i].image));
        const auto lines = recognizer.recognize(batch, words);
        for (std::size_t k = 0; k < lines.size(); ++k) {
            const HeroMatch m = match_hero_name(lines[k].text, d.names);
            const QString &shown = d.samples[start + k].hero_id;
            if (shown.isEmpty()) {
                ++unnamed;
                no_hero += !m.hero_id;
                continue;
            }
            ++named;
            right += m.hero_id == shown;
            wrong += m.hero_id && *m.hero_id != shown;
        }
    }
    return {100.0 * right / std::max(1, named), 100.0 * wrong / std::max(1, named),
            100.0 * no_hero / std::max(1, unnamed)};
}

// Five freshly changed name areas, recognised the program's way (trimmed lines at their own
// width) and the usual PP-OCR way (whole areas padded to at least 320 columns, one batch),
// alternating within every iteration so that a busy machine slows both alike; times are CPU
// milliseconds of this thread.
void BM_FreshFiveSlots_SideBySide(benchmark::State &state) {
    const Data &d = data();
    QtTextRecognizer trimmed(options_for(false)), standard(options_for(true));
    std::vector<QString> words;
    for (const auto &entry : d.names) words.push_back(entry.second);
    double trimmed_ms = 0.0, standard_ms = 0.0;
    for (auto _ : state) {
        const double t0 = thread_cpu_ms();
        benchmark::DoNotOptimize(trimmed.recognize(d.shop, words));
        const double t1 = thread_cpu_ms();
        benchmark::DoNotOptimize(standard.recognize(d.shop, words));
        standard_ms += thread_cpu_ms() - t1;
        trimmed_ms += t1 - t0;
    }
    trimmed_ms /= double(state.iterations());
    standard_ms /= double(state.iterations());
    state.counters["trimmed_ms"] = trimmed_ms;
    state.counters["standard_ms"] = standard_ms;
    state.counters["speedup"] = standard_ms / trimmed_ms;
    // The benchmark library calls this function more than once; the set is evaluated once.
    static const Accuracy trimmed_accuracy = accuracy(trimmed, words), standard_accuracy = accuracy(standard, words);
    for (const auto &[name, a] : {std::pair{"trimmed", trimmed_accuracy}, std::pair{"standard", standard_accuracy}}) {
        state.counters[std::string(name) + "_right_pct"] = a.right_pct;
        state.counters[std::string(name) + "_wrong_pct"] = a.wrong_pct;
        state.counters[std::string(name) + "_no_hero_pct"] = a.no_hero_pct;
    }
    state.counters["pictures"] = double(d.samples.size());
    std::string widths;
    for (const PixelImage &s : d.shop)
        widths += (widths.empty() ? "" : ",") + std::to_string(s.width) + "x" + std::to_string(s.height);
    state.SetLabel("name areas " + widths);
}

// Session settings and batching, each against the program's own configuration: five fresh name
// areas per iteration through every variant in turn (so a busy machine slows all alike), CPU
// milliseconds of this thread, and how many pictures of the generated sets (both kinds) each
// variant reads differently from the program's configuration.
struct Variant {
    const char *name;
    std::function<void(TextRecognizerOptions &)> change;
};

std::filesystem::path int8_model(const TextRecognizerOptions &o) {
    const QString chosen = qEnvironmentVariable("VELKOR_BENCH_MODEL");
    return chosen.isEmpty() ? o.model_path.parent_path() / "ch_PP-OCRv4_rec_mobile_int8.onnx" : filesystem_path(chosen);
}

const std::vector<Variant> &variants() {
    static const std::vector<Variant> all = {
        {"program", [](TextRecognizerOptions &) {}},
        {"arena", [](TextRecognizerOptions &o) { o.cpu_memory_arena = true; }},
        {"no_mem_pattern", [](TextRecognizerOptions &o) { o.memory_pattern = false; }},
        {"opt_basic", [](TextRecognizerOptions &o) { o.graph_optimization_level = 1; }},
        {"opt_extended", [](TextRecognizerOptions &o) { o.graph_optimization_level = 2; }},
        {"opt_layout", [](TextRecognizerOptions &o) { o.graph_optimization_level = 3; }},
        {"denormal_zero",
         [](TextRecognizerOptions &o) {
             o.session_config = {{"session.set_denormal_as_zero", "1"}};
         }},
        // Trimmed lines, all five in one run padded to the widest (columns beyond a line are 0).
        {"one_batch", [](TextRecognizerOptions &o) { o.min_input_width = 1; }},
        // The 8-bit copy of the model (scripts/make-int8-model, or the file VELKOR_BENCH_MODEL
        // names) reading first as the program runs it, the full model reading again what it does
        // not read as a name; and the 8-bit copy alone, with and without the memory arena.
        {"fp32_only", [](TextRecognizerOptions &o) { o.fast_model_path.clear(); }},
        {"int8_first", [](TextRecognizerOptions &o) { o.fast_model_path = int8_model(o); }},
        {"int8_alone", [](TextRecognizerOptions &o) { o.model_path = int8_model(o), o.fast_model_path.clear(); }},
        {"int8_alone_arena",
         [](TextRecognizerOptions &o) {
             o.model_path = int8_model(o), o.fast_model_path.clear(), o.cpu_memory_arena = true;
         }},
    };
    return all;
}

std::vector<PixelImage> game_pictures() {
    const Data &d = data();
    GameSampleOptions o;
    o.other_words = read_reference_other_words(QStringLiteral(VELKOR_REFERENCE_SOURCE "/set17_heroes.tsv"), d.heroes);
    std::vector<PixelImage> out;
    for (const OcrSample &s : generate_game_ocr_samples(d.heroes, o)) out.push_back(rgb_image_from_qimage(s.image));
    return out;
}

std::vector<QString> read_all(QtTextRecognizer &recognizer, const std::vector<PixelImage> &pictures,
                              const std::vector<QString> &words) {
    std::vector<QString> texts;
    for (std::size_t start = 0; start < pictures.size(); start += 5) {
        std::vector<PixelImage> batch(pictures.begin() + std::ptrdiff_t(start),
                                      pictures.begin() + std::ptrdiff_t(std::min(pictures.size(), start + 5)));
        for (const RecognizedLine &line : recognizer.recognize(batch, words)) texts.push_back(line.text);
    }
    return texts;
}

void BM_FreshFiveSlots_Settings(benchmark::State &state) {
    const Data &d = data();
    std::vector<QString> words;
    for (const auto &entry : d.names) words.push_back(entry.second);
    // VELKOR_BENCH_VARIANTS=one_batch,arena picks variants (the program's own always runs first).
    const QStringList chosen = qEnvironmentVariable("VELKOR_BENCH_VARIANTS").split(u',', Qt::SkipEmptyParts);
    std::vector<const Variant *> used;
    for (const Variant &v : variants())
        if (used.empty() || chosen.isEmpty() || chosen.contains(QString::fromUtf8(v.name))) used.push_back(&v);
    std::vector<std::unique_ptr<QtTextRecognizer>> recognizers;
    for (const Variant *v : used) {
        TextRecognizerOptions o = options_for(false);
        v->change(o);
        recognizers.push_back(std::make_unique<QtTextRecognizer>(o));
    }
    std::vector<double> ms(recognizers.size(), 0.0);
    for (auto _ : state) {
        for (std::size_t i = 0; i < recognizers.size(); ++i) {
            const double t0 = thread_cpu_ms();
            benchmark::DoNotOptimize(recognizers[i]->recognize(d.shop, words));
            ms[i] += thread_cpu_ms() - t0;
        }
    }
    for (std::size_t i = 0; i < recognizers.size(); ++i)
        state.counters[std::string(used[i]->name) + "_ms"] = ms[i] / double(state.iterations());
    // Reading both whole sets once per variant is slow; VELKOR_BENCH_IDENTITY=1 asks for it.
    if (qEnvironmentVariableIntValue("VELKOR_BENCH_IDENTITY") != 1) return;
    static std::vector<std::pair<std::string, int>> differing = [&] {
        std::vector<PixelImage> pictures;
        for (const OcrSample &s : d.samples) pictures.push_back(rgb_image_from_qimage(s.image));
        for (PixelImage &p : game_pictures()) pictures.push_back(std::move(p));
        const std::vector<QString> reference = read_all(*recognizers[0], pictures, words);
        std::vector<std::pair<std::string, int>> out;
        for (std::size_t i = 1; i < recognizers.size(); ++i) {
            const std::vector<QString> texts = read_all(*recognizers[i], pictures, words);
            int changed = 0;
            for (std::size_t k = 0; k < texts.size(); ++k) changed += texts[k] != reference[k];
            out.emplace_back(used[i]->name, changed);
        }
        out.emplace_back("of_pictures", int(pictures.size()));
        return out;
    }();
    for (const auto &[name, count] : differing) state.counters[name + "_differs"] = count;
}

// Five freshly changed card-art name areas with the coin and cost, the program's way; the names
// are found as a part of their lines. CPU milliseconds of this thread.
void BM_FreshFiveCardSlots(benchmark::State &state) {
    const Data &d = data();
    QtTextRecognizer recognizer(options_for(false));
    std::vector<QString> words;
    for (const auto &entry : d.names) words.push_back(entry.second);
    double total_ms = 0.0;
    int read_as_name = 0;
    for (auto _ : state) {
        const double t0 = thread_cpu_ms();
        const auto lines = recognizer.recognize(d.card, words);
        total_ms += thread_cpu_ms() - t0;
        read_as_name = 0;
        for (const RecognizedLine &line : lines)
            read_as_name += match_hero_name(line.text, d.names).hero_id.has_value();
    }
    state.counters["cpu_ms"] = total_ms / double(state.iterations());
    state.counters["read_as_name"] = read_as_name;
    std::string widths;
    for (const PixelImage &s : d.card)
        widths += (widths.empty() ? "" : ",") + std::to_string(s.width) + "x" + std::to_string(s.height);
    state.SetLabel("name areas " + widths);
}

// Five fresh slots of a 1920 × 1080 game screen through the engine, marked loose (the whole name
// strips, coin and cost digit included) and tight (the names alone), interleaved in every
// iteration; and the loose strips handed to the recogniser whole, as before the engine cut the
// coin and cost off. The engine knows the heroes' costs, so the loose strips also pay for reading
// the digit (loose_no_cost_check_ms: the same engine without the costs). Thread CPU per five
// slots.
void BM_FreshFiveSlots_LooseAgainstTight(benchmark::State &state) {
    const Data &d = data();
    const QStringList names = {QStringLiteral("金克丝"), QStringLiteral("卑尔维斯"), QStringLiteral("阿卡丽"),
                               QStringLiteral("俄洛伊"), QStringLiteral("厄运小姐")};
    const std::vector<int> costs = {2, 3, 1, 5, 4};
    const ShopPicture picture = render_game_screen(QSize(1920, 1080), names, costs);
    std::vector<PixelImage> loose, tight, loose_rgb;
    for (const QRect &r : picture.name_rects) {
        loose.push_back(bgr_image_from_qimage(picture.image.copy(r)));
        loose_rgb.push_back(rgb_image_from_qimage(picture.image.copy(r)));
        // A tight marking ends before the coin (drawn 29 px before the strip's end).
        tight.push_back(bgr_image_from_qimage(picture.image.copy(r.adjusted(0, 0, -32, 0))));
    }
    OCREngine engine(OCREngine::system_dependencies());
    engine.set_hero_names(d.names);
    HeroCostTable table;
    for (int i = 0; i < 5; ++i)
        for (const auto &[id, name] : d.names)
            if (name == names[i]) table[id] = costs[size_t(i)];
    engine.set_hero_costs(table);
    engine.load();
    OCREngine no_costs(OCREngine::system_dependencies());
    no_costs.set_hero_names(d.names);
    no_costs.load();
    no_costs._recognize_images_detail(tight);
    QtTextRecognizer whole(options_for(false));
    std::vector<QString> words;
    for (const auto &entry : d.names) words.push_back(entry.second);
    engine._recognize_images_detail(tight);  // loads the model
    double loose_ms = 0, tight_ms = 0, whole_ms = 0, unchecked_ms = 0;
    int loose_named = 0, tight_named = 0, whole_named = 0;
    for (auto _ : state) {
        double t0 = thread_cpu_ms();
        const auto a = engine._recognize_images_detail(loose);
        loose_ms += thread_cpu_ms() - t0;
        t0 = thread_cpu_ms();
        const auto b = engine._recognize_images_detail(tight);
        tight_ms += thread_cpu_ms() - t0;
        t0 = thread_cpu_ms();
        no_costs._recognize_images_detail(loose);
        unchecked_ms += thread_cpu_ms() - t0;
        t0 = thread_cpu_ms();
        const auto c = whole.recognize(loose_rgb, words);
        whole_ms += thread_cpu_ms() - t0;
        loose_named = tight_named = whole_named = 0;
        for (const SlotDetail &x : a) loose_named += x.hero_id.has_value();
        for (const SlotDetail &x : b) tight_named += x.hero_id.has_value();
        for (const RecognizedLine &x : c) whole_named += match_hero_name(x.text, d.names).hero_id.has_value();
    }
    const double n = double(state.iterations());
    state.counters["loose_ms"] = loose_ms / n;
    state.counters["tight_ms"] = tight_ms / n;
    state.counters["loose_whole_ms"] = whole_ms / n;
    state.counters["loose_no_cost_check_ms"] = unchecked_ms / n;
    state.counters["loose_named"] = loose_named;
    state.counters["tight_named"] = tight_named;
    state.counters["whole_named"] = whole_named;
    state.SetLabel("areas " + std::to_string(loose[0].width) + "x" + std::to_string(loose[0].height) + " against " +
                   std::to_string(tight[0].width) + "x" + std::to_string(tight[0].height));
}

// A frozen desktop: the five name areas side by side, grabbed from memory.
class StillCapture : public ScreenCapture {
public:
    explicit StillCapture(const std::vector<PixelImage> &areas) {
        for (const PixelImage &s : areas) frame_.width += s.width;
        frame_.height = areas.empty() ? 1 : areas[0].height;
        frame_.bgra.assign(std::size_t(frame_.width) * frame_.height * 4, 255);
        int x0 = 0;
        for (const PixelImage &s : areas) {
            for (int y = 0; y < std::min(s.height, frame_.height); ++y)
                for (int x = 0; x < s.width; ++x) {
                    std::uint8_t *p = frame_.bgra.data() + (std::size_t(y) * frame_.width + x0 + x) * 4;
                    const std::uint8_t *q = s.row(y) + 3 * x;
                    p[0] = q[2], p[1] = q[1], p[2] = q[0];
                }
            x0 += s.width;
        }
    }
    CapturedFrame grab(int, int, int, int) override { return frame_; }
    std::vector<MonitorRect> monitors() override { return {}; }

private:
    CapturedFrame frame_;
};

// Five unchanged slots: capture (the real X server when there is a display), thumbnails, reuse.
void BM_ScanFiveUnchangedSlots(benchmark::State &state) {
    const Data &d = data();
    const bool real_screen = !qEnvironmentVariableIsEmpty("DISPLAY");
    OCREngine::Dependencies deps = OCREngine::system_dependencies();
    if (!real_screen) deps.open_capture = [&d] { return std::make_unique<StillCapture>(d.shop); };
    OCREngine engine(deps);
    engine.set_hero_names(d.names);
    engine.load();
    std::vector<QRect> rects;
    for (int i = 0; i < 5; ++i) rects.emplace_back(100 + i * d.shop[0].width, 900, d.shop[0].width, d.shop[0].height);
    engine.recognize_all_details(rects);  // the first scan recognises everything
    double hits = 0;
    for (auto _ : state) {
        auto details = engine.recognize_all_details(rects);
        for (const SlotDetail &s : details) hits += s.cache_hit || s.raw_text.isEmpty();
    }
    state.counters["reused_per_scan"] = hits / double(state.iterations());
    state.SetLabel(real_screen ? "X11 capture" : "in-memory capture");
}

// Decoding one line against the set's hero names, with and without the lexicon prior, on model
// output shaped like a small 烬 the model reads as 爆 (state.range(0) steps, the character in the
// middle, every class of the real character list): the cost of weighing every name beside the
// model run of the line (milliseconds). Microseconds of this thread per line.
void BM_DecodeLineAgainstHeroNames(benchmark::State &state) {
    const Data &d = data();
    std::vector<std::string> characters;
    {
        std::ifstream keys(
            QDir(QDir(config().resource_root).filePath("models")).filePath("ppocr_keys_v1.txt").toStdString());
        for (std::string line; std::getline(keys, line);) characters.push_back(line);
    }
    const CtcDecoder decoder(characters);
    const std::int64_t classes = std::int64_t(characters.size()) + 2, steps = state.range(0);
    auto class_of = [&](const char *c) {
        return int(std::find(characters.begin(), characters.end(), std::string(c)) - characters.begin()) + 1;
    };
    std::vector<float> output(std::size_t(steps * classes), 1e-7f);
    for (std::int64_t t = 0; t < steps; ++t) {
        float *row = output.data() + t * classes;
        if (t == steps / 2) {
            row[class_of("爆")] = 0.9f, row[class_of("烬")] = 0.002f, row[class_of("易")] = 1e-6f, row[0] = 0.09f;
        } else {
            row[0] = 0.99f;
        }
    }
    std::vector<std::string> names;
    for (const auto &entry : d.names) names.push_back(entry.second.toStdString());
    const std::vector<SpelledWord> words = decoder.spell(names, classes);
    const CtcSteps view{output.data(), steps, classes};
    const LexiconPrior prior{true, 6.5, 14.0};
    double with_us = 0, without_us = 0;
    std::string read;
    for (auto _ : state) {
        double t0 = thread_cpu_ms();
        benchmark::DoNotOptimize(decoder.decode(view, words, 4.0, true));
        const double t1 = thread_cpu_ms();
        read = decoder.decode(view, words, 4.0, true, prior).text;
        without_us += (t1 - t0) * 1e3, with_us += (thread_cpu_ms() - t1) * 1e3;
    }
    state.counters["without_prior_us"] = without_us / double(state.iterations());
    state.counters["with_prior_us"] = with_us / double(state.iterations());
    state.SetLabel("read as " + read);
}

void BM_LoadedModelMemory(benchmark::State &state) {
    const long before = status_kib("VmRSS:");
    std::unique_ptr<QtTextRecognizer> recognizer;
    for (auto _ : state) {
        recognizer = std::make_unique<QtTextRecognizer>(options_for(false));
        recognizer->recognize(data().shop);
    }
    state.counters["rss_before_kib"] = double(before);
    state.counters["rss_loaded_kib"] = double(status_kib("VmRSS:"));
    state.counters["peak_rss_kib"] = double(status_kib("VmHWM:"));
}

}  // namespace

BENCHMARK(BM_FreshFiveSlots_SideBySide)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_FreshFiveSlots_Settings)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_FreshFiveCardSlots)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_FreshFiveSlots_LooseAgainstTight)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ScanFiveUnchangedSlots)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeLineAgainstHeroNames)->Arg(12)->Arg(40)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadedModelMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
