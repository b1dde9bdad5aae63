// Damaged documents and files: seeded random mutations of valid input must give a result, the
// documented default or a UserError, never a crash or a hang.
#include <random>

#include <gtest/gtest.h>

#include "data/data_fixtures.h"
#include "support/temp_dir.h"
#include "velkor/core/data/api_cache_store.h"
#include "velkor/core/data/saved_lineup_store.h"
#include "velkor/core/data/local_bundle.h"
#include "velkor/core/data/normalize.h"
#include "velkor/core/base/user_error.h"

using namespace velkor;

namespace {

// Replaces random values deep inside a document with values of other kinds.
void mutate(Json &value, std::mt19937 &random, int depth = 0) {
    // Values of every JSON kind, including empty containers, a mixed array and a number near the
    // double limit, so each reader meets values of the wrong kind.
    static const Json replacements[] = {
        nullptr, false, true, 0, -1, 7.5, "", "x", "12", Json::array(), Json::object(), Json::array({1, "a", nullptr}),
        1e300};
    // The depth cap bounds the recursion; scalars and empty containers are left as they are.
    if ((value.is_object() || value.is_array()) && !value.empty() && depth < 12) {
        for (auto &child : value) {
            // About one child in 23 is replaced outright and the rest are recursed into, so
            // changes land at every depth.
            if (random() % 23 == 0)
                child = replacements[random() % std::size(replacements)];
            else
                mutate(child, random, depth + 1);
        }
    }
}

QByteArray damage_bytes(QByteArray bytes, std::mt19937 &random) {
    // One to eight edits per call, each applied to the result of the one before.
    const int edits = 1 + int(random() % 8);
    for (int i = 0; i < edits && !bytes.isEmpty(); ++i) {
        // The modulo keeps the position inside the bytes, and the loop stops once they are all
        // gone.
        const qsizetype at = qsizetype(random() % bytes.size());
        switch (random() % 3) {
            // Overwrites one byte, removes 1 to 16 bytes from the position, or cuts everything
            // after it.
            case 0: bytes[at] = char(random() % 256); break;
            case 1: bytes.remove(at, 1 + qsizetype(random() % 16)); break;
            default: bytes.truncate(at); break;
        }
    }
    return bytes;
}

// Builds an analysis document of four compositions that fill every nested section (units, traits,
// level variants, item sets and itemization), so mutations can reach each of them.
Json sample_analysis() {
    Json compositions = Json::array();
    for (int i = 0; i < 4; ++i)
        compositions.push_back(
            {{"label", "测试"},
             {"sample_count", 50 + i},
             {"avg_placement", 4.1},
             {"top4_rate", 0.6},
             {"win_rate", 0.2},
             {"label_emblems", {"E"}},
             {"signature_units", {{{"id", "TFT17_Jhin"}}}},
             {"carry_units", {{{"id", "TFT17_Jhin"}}}},
             {"common_units", {{{"id", "TFT17_Jhin"}, {"count", 3}, {"rate", 0.5}}}},
             {"three_star_units", {{{"id", "TFT17_Jhin"}, {"rate", 0.6}}}},
             {"common_traits", {{{"id", "TFT17_DarkStar"}, {"count", 3}, {"rate", 0.5}}}},
             {"variants_by_level",
              {{{"board_level", 8},
                {"cluster_rate", 0.5},
                {"core_units", {{{"id", "TFT17_Jhin"}}}},
                {"variants",
                 {{{"board_units", {{{"id", "TFT17_Jhin"}}}},
                   {"flex_units", {{{"id", "TFT17_Zed"}}}},
                   {"sample_count", 3},
                   {"avg_placement", 4},
                   {"emblems", {"E"}}}}}}}},
             {"item_set_rankings",
              {{{"unit_id", "TFT17_Jhin"},
                {"item_sets", {{{"items", {"A", "B"}}, {"count", 2}, {"rate", 0.1}, {"score", 1}}}},
                {"special_item_sets", {{{"items", {"E", "A"}}, {"count", 2}, {"score", 2}}}}}}},
             {"itemization",
              {{{"unit_id", "TFT17_Jhin"}, {"top_items", {{{"id", "A"}, {"count", 2}, {"rate", 0.3}}}}}}}});
    return {{"filters", {{"tft_set_number", 17}, {"patch", "17.2"}}},
            {"total_participants", 100},
            {"compositions", compositions}};
}

}  // namespace

TEST(Robustness, DamagedPublishedDocumentsNormaliseOrFailCleanly) {
    // Fixed seeds make every round repeat exactly, so a failure can be reproduced.
    std::mt19937 random(17);
    const Json meta = test::sample_meta(), static_doc = test::sample_static_document();
    // Comps converted from the analysis are added to the sample comps, so both shapes are damaged
    // in each round.
    const Json published = convert_analysis(sample_analysis()).comps;
    Json comps = test::sample_comps_document();
    for (const Json &c : published["comps"]) comps["comps"].push_back(c);
    int succeeded = 0;
    for (int round = 0; round < 300; ++round) {
        // Each round starts from undamaged copies, so damage does not pile up across rounds.
        Json m = meta, s = static_doc, c = comps;
        mutate(m, random);
        mutate(s, random);
        mutate(c, random);
        try {
            // UserError is the only failure caught; any other exception leaves the try and fails
            // the test.
            NormalizedBundle n = normalize_bundle(m, s, c, "server");
            ++succeeded;
            // A loose bound on the heroes built from the damaged comps, which catches runaway
            // growth.
            for (const Comp &comp : n.bundle.comps) EXPECT_LE(comp.heroes.size(), c["comps"].size() * 100);
        } catch (const UserError &) {}
    }
    // At least one round must succeed, so the normalising path is reached and not only the error
    // path.
    EXPECT_GT(succeeded, 0);
}

TEST(Robustness, DamagedAnalysisConvertsOrFailsCleanly) {
    std::mt19937 random(23);
    const Json analysis = sample_analysis();
    const QByteArray bytes = QByteArray::fromStdString(analysis.dump());
    for (int round = 0; round < 300; ++round) {
        Json a = analysis;
        mutate(a, random);
        try {
            // The result is ignored; the converter only has to return or throw UserError.
            convert_analysis(a);
        } catch (const UserError &) {}
        // Damaged bytes that no longer parse are skipped; those that still parse reach the
        // converter.
        if (auto parsed = parse_json(damage_bytes(bytes, random))) {
            try {
                convert_analysis(*parsed);
            } catch (const UserError &) {}
        }
    }
}

TEST(Robustness, DamagedOwnFilesReadAsDefaults) {
    test::TempDataDir dir;
    std::mt19937 random(29);
    SavedLineupStore lineups;
    // Two lineups: one with source comp 12 and two heroes, and one with no source and no heroes.
    lineups.save({{"我的阵容", 12, {{"TFT17_Jhin", {"A", "B"}}, {"TFT17_Jinx", {}}}}, {"二", std::nullopt, {}}});
    const QByteArray good_lineups = test::read_test_file(lineups.path());

    ApiCacheStore cache(dir.config().api_cache_dir);
    cache.write_meta(test::sample_meta());
    // The file write_meta produced, which each round overwrites with damaged bytes.
    const QString meta_path = dir.config().api_cache_dir + "/meta/current.json";
    const QByteArray good_meta = test::read_test_file(meta_path);

    for (int round = 0; round < 200; ++round) {
        // The damage is applied to the good bytes each time, so each round sees fresh damage.
        test::write_test_file(lineups.path(), damage_bytes(good_lineups, random));
        for (const SavedLineup &l : lineups.load()) {
            // Whatever load returns must have a non-blank name and at most ten heroes.
            EXPECT_FALSE(l.name.trimmed().isEmpty());
            EXPECT_LE(l.heroes.size(), 10u);
        }
        Json doc = parse_json(good_lineups).value();
        mutate(doc, random);
        test::write_test_file(lineups.path(), QByteArray::fromStdString(doc.dump()));
        // Well-formed JSON with damaged structure; the result is ignored, and load only has to
        // return.
        lineups.load();

        test::write_test_file(meta_path, damage_bytes(good_meta, random));
        // read_meta gives either nothing or an object, never another JSON kind.
        if (auto meta = cache.read_meta()) {
            EXPECT_TRUE(meta->is_object());
        }
    }
}
