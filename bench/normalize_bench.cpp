// Normalising a large published bundle: 500 comps with full details (about 20 MB of comps.json),
// from the bytes as they arrive (parse + normalise, through the program's one JSON reader) and from
// parsed documents (normalise only). BM_ParseNlohmann is nlohmann's own parser, for comparison.
// The program keeps what it reads, so the parse and normalise figures leave out freeing the result
// (about as long as building it); BM_ParseAndFree and BM_FreeDocument show that cost.
// Peak memory is the process's maximum resident set size.
#include <random>

#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include "velkor/core/base/json_io.h"
#include "velkor/core/data/lineup_code.h"
#include "velkor/core/data/local_bundle.h"
#include "velkor/core/data/normalize.h"

using namespace velkor;

namespace {

// Every size in the fixture grows with this count: each comp adds about 10 units, 40 variants and
// several hundred rows, so halving it roughly halves comps.json.
constexpr int COMPS = 500;

// Each row takes its id from keys by random() modulo the list's size, so keys must not be empty;
// count lies in 0..4999 and rate in 0.000..0.999 in steps of 0.001.
Json rows(std::mt19937 &random, const QStringList &keys, int count) {
    Json out = Json::array();
    for (int i = 0; i < count; ++i)
        out.push_back({{"id", ustr(keys[int(random() % keys.size())])},
                       {"count", int(random() % 5000)},
                       {"rate", double(random() % 1000) / 1000.0}});
    return out;
}

// Every set names the same three items and only the figures vary: count 0..899, score 0.0..9.9 in
// tenths, avg_placement 3.00..5.99.
Json item_sets(std::mt19937 &random, int count) {
    Json out = Json::array();
    for (int i = 0; i < count; ++i)
        out.push_back({{"items", {"TFT_Item_InfinityEdge", "TFT_Item_LastWhisper", "TFT_Item_Deathblade"}},
                       {"count", int(random() % 900)},
                       {"rate", double(random() % 1000) / 1000.0},
                       {"score", double(random() % 100) / 10.0},
                       {"avg_placement", 3.0 + double(random() % 300) / 100.0},
                       {"top4_rate", double(random() % 1000) / 1000.0},
                       {"win_rate", double(random() % 1000) / 1000.0}});
    return out;
}

// The fixed seed makes every run, and every benchmark that builds this document, see identical
// values; inserting or reordering a random() call anywhere below shifts every value that follows.
Json analysis() {
    std::mt19937 random(500);
    const QStringList heroes = set17_champion_keys();
    const QStringList traits = {"TFT17_DarkStar", "TFT17_HPTank", "TFT17_Mecha", "TFT17_PsyOps", "TFT17_RangedTrait"};
    Json compositions = Json::array();
    for (int c = 0; c < COMPS; ++c) {
        Json rankings = Json::array(), itemization = Json::array(), levels = Json::array();
        // Unit h of comp c is hero (c + h) modulo the key count, so neighbouring comps share nine
        // of their ten units, shifted by one.
        for (int h = 0; h < 10; ++h) {
            const std::string unit = ustr(heroes[(c + h) % heroes.size()]);
            rankings.push_back(
                {{"unit_id", unit}, {"item_sets", item_sets(random, 15)}, {"special_item_sets", item_sets(random, 3)}});
            itemization.push_back(
                {{"unit_id", unit}, {"top_items", rows(random, {"TFT_Item_InfinityEdge", "TFT_Item_Deathblade"}, 10)}});
        }
        // Board levels 6 to 9: board_units has one row per level and core_units two fewer, e.g. 4
        // at level 6 and 7 at level 9.
        for (int level = 6; level <= 9; ++level) {
            Json variants = Json::array();
            for (int v = 0; v < 10; ++v)
                variants.push_back({{"board_units", rows(random, heroes, level)},
                                    {"flex_units", rows(random, heroes, 2)},
                                    {"sample_count", int(random() % 500)},
                                    {"avg_placement", 4.2},
                                    {"emblems", {"E"}}});
            levels.push_back({{"board_level", level},
                              {"cluster_rate", double(random() % 100) / 100.0},
                              {"core_units", rows(random, heroes, level - 2)},
                              {"variants", variants}});
        }
        // cluster_id is the loop index, so ids run 0..COMPS-1 without duplicates.
        compositions.push_back({{"cluster_id", c},
                                {"label", "测试阵容"},
                                {"signature_units", rows(random, heroes, 3)},
                                {"label_emblems", {"TFT17_Item_DarkStarEmblemItem"}},
                                {"sample_count", int(random() % 3000)},
                                {"avg_placement", 3.5 + double(random() % 200) / 100.0},
                                {"top4_rate", 0.55},
                                {"win_rate", 0.15},
                                {"carry_units", rows(random, heroes, 2)},
                                {"common_units", rows(random, heroes, 30)},
                                {"three_star_units", rows(random, heroes, 10)},
                                {"common_traits", rows(random, traits, 15)},
                                {"variants_by_level", levels},
                                {"item_set_rankings", rankings},
                                {"itemization", itemization}});
    }
    return {{"filters", {{"tft_set_number", 17}, {"patch", "17.2"}}},
            {"total_participants", 800000},
            {"compositions", compositions}};
}

// One champion per Set 17 key, with costs cycling 1, 2, 3, 4, 5 by position (the fourth key costs
// 4); this is the statics document handed to normalize_bundle.
Json static_document() {
    Json champions = Json::array();
    int i = 0;
    for (const QString &key : set17_champion_keys())
        champions.push_back({{"apiName", ustr(key)},
                             {"name", ustr(key)},
                             {"cost", 1 + i++ % 5},
                             {"traits", {"暗星"}},
                             {"squareIcon", "ASSETS/Characters/" + ustr(key) + ".TEX"}});
    return {
        {"sets", {{"17", {{"traits", {{{"apiName", "TFT17_DarkStar"}, {"name", "暗星"}}}}, {"champions", champions}}}}},
        {"items", {{{"apiName", "TFT_Item_InfinityEdge"}, {"name", "无尽之刃"}, {"composition", {"a", "b"}}}}}};
}

// Members are built in declaration order: bundle comes first, and the three byte members serialise
// from it, so it must stay declared above them.
struct Fixture {
    LocalBundle bundle = convert_analysis(analysis());
    Json statics = static_document();
    QByteArray comps_bytes = QByteArray::fromStdString(bundle.comps.dump());
    QByteArray meta_bytes = QByteArray::fromStdString(bundle.meta.dump());
    QByteArray static_bytes = QByteArray::fromStdString(statics.dump());
};

// A function-local static, so the 500-comp document is built once, on the first benchmark's call
// before its timed loop, and shared by every later benchmark.
const Fixture &fixture() {
    static const Fixture f;
    return f;
}

// Frees `value` outside the timed part.
template <class T>
void free_untimed(benchmark::State &state, T &value) {
    // Moving into a scoped local destroys the content at the closing brace while the clock is
    // stopped; value is left moved-from and is reassigned on the next iteration.
    state.PauseTiming();
    { T gone = std::move(value); }
    state.ResumeTiming();
}

// ru_maxrss is in kilobytes on Linux, hence the division by 1024; it is the process peak so far,
// so it includes the fixture and every benchmark run before this one.
void report_memory(benchmark::State &state, size_t bytes) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = double(usage.ru_maxrss) / 1024.0;
    state.counters["comps_json_MB"] = double(bytes) / (1024.0 * 1024.0);
    // Throughput counts only the comps bytes, even where meta and statics are parsed too.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// All three documents are parsed inside the timed part; each optional is dereferenced without a
// check, so the fixture's bytes must parse.
void BM_ParseAndNormalize(benchmark::State &state) {
    const Fixture &f = fixture();
    for (auto _ : state) {
        const Json meta = *parse_json(f.meta_bytes), statics = *parse_json(f.static_bytes);
        Json comps = *parse_json(f.comps_bytes);
        NormalizedBundle n = normalize_bundle(meta, statics, std::move(comps), "server");
        benchmark::DoNotOptimize(n.bundle.comps.data());
        free_untimed(state, n);
    }
    report_memory(state, f.comps_bytes.size());
}

// The fixture's comps is passed as a const lvalue, unlike BM_NormalizeOwned, which hands over a
// copy by move.
void BM_NormalizeOnly(benchmark::State &state) {
    const Fixture &f = fixture();
    for (auto _ : state) {
        NormalizedBundle n = normalize_bundle(f.bundle.meta, f.statics, f.bundle.comps, "server");
        benchmark::DoNotOptimize(n.bundle.comps.data());
        free_untimed(state, n);
    }
    report_memory(state, f.comps_bytes.size());
}

// As the cached and local loads do: the parsed document is handed over and its details moved.
void BM_NormalizeOwned(benchmark::State &state) {
    const Fixture &f = fixture();
    for (auto _ : state) {
        // The copy is made with the clock stopped, so only the normalising of an owned document is
        // timed.
        state.PauseTiming();
        Json comps = f.bundle.comps;
        state.ResumeTiming();
        NormalizedBundle n = normalize_bundle(f.bundle.meta, f.statics, std::move(comps), "server");
        benchmark::DoNotOptimize(n.bundle.comps.data());
        free_untimed(state, n);
    }
    report_memory(state, f.comps_bytes.size());
}

void BM_ParseOnly(benchmark::State &state) {
    const Fixture &f = fixture();
    for (auto _ : state) {
        std::optional<Json> comps = parse_json(f.comps_bytes);
        benchmark::DoNotOptimize(comps->size());
        free_untimed(state, comps);
    }
    report_memory(state, f.comps_bytes.size());
}

// Unlike BM_ParseOnly, the optional is destroyed at the end of each loop body inside the timed
// part; the difference between the two is the cost of freeing.
void BM_ParseAndFree(benchmark::State &state) {
    const Fixture &f = fixture();
    for (auto _ : state) {
        std::optional<Json> comps = parse_json(f.comps_bytes);
        benchmark::DoNotOptimize(comps->size());
    }
    report_memory(state, f.comps_bytes.size());
}

void BM_FreeDocument(benchmark::State &state) {
    const Fixture &f = fixture();
    for (auto _ : state) {
        // Copying is untimed; only the destruction inside the braces below is measured.
        state.PauseTiming();
        Json comps = f.bundle.comps;
        state.ResumeTiming();
        { Json gone = std::move(comps); }
    }
    report_memory(state, f.comps_bytes.size());
}

void BM_ParseNlohmann(benchmark::State &state) {
    const Fixture &f = fixture();
    for (auto _ : state) {
        // nlohmann's parser reads the same bytes through the QByteArray's iterators.
        Json comps = Json::parse(f.comps_bytes.constBegin(), f.comps_bytes.constEnd());
        benchmark::DoNotOptimize(comps.size());
        free_untimed(state, comps);
    }
    report_memory(state, f.comps_bytes.size());
}

// source is built once outside the loop; bytes is the serialised size of the analysis itself
// rather than of comps.json, so this benchmark's comps_json_MB reports that size, and each bundle
// is freed inside the timed part.
void BM_ConvertAnalysis(benchmark::State &state) {
    const Json source = analysis();
    const size_t bytes = source.dump().size();
    for (auto _ : state) {
        LocalBundle bundle = convert_analysis(source);
        benchmark::DoNotOptimize(bundle.comps.size());
    }
    report_memory(state, bytes);
}

}  // namespace

// Every benchmark reports milliseconds per iteration; the library chooses the iteration counts.
BENCHMARK(BM_ParseAndNormalize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalizeOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalizeOwned)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAndFree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseNlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertAnalysis)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
