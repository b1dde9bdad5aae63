/*
 * Tests the conversion of an analysis document into a local bundle. build_comps turns each
 * composition into a comp with id, tier, difficulty, percentages, board heroes and detail.
 * build_meta fills the metadata, and convert_analysis produces both. analysis_with wraps
 * compositions in fixed filters and counts, including the participant total that play rates are
 * divided by. The tests check the key order of output objects as well as their values. A unit
 * entry without an id, a missing file and broken JSON each end in UserError.
 */
#include <gtest/gtest.h>

#include "data/data_fixtures.h"
#include "support/temp_dir.h"
#include "velkor/core/data/data_convert.h"
#include "velkor/core/data/local_bundle.h"
#include "velkor/core/base/user_error.h"

using namespace velkor;

namespace {

// Wraps each id in an object holding only an id field, the shape unit lists take in the analysis.
Json units(std::initializer_list<const char *> ids) {
    Json out = Json::array();
    for (const char *id : ids) out.push_back({{"id", id}});
    return out;
}

// participants becomes total_participants, the divisor for play_rate. Passing 0 shows the case
// with no participants.
Json analysis_with(Json compositions, long long participants = 1234) {
    return {{"filters", {{"tft_set_number", 17}, {"patch", "17.2"}, {"queue_id", 1100}}},
            {"schema_version", 3},
            {"algorithm_version", "a7"},
            {"total_matches", 200},
            {"total_participants", participants},
            {"generated_at", "2026-12-01T08:00:00Z"},
            {"compositions", std::move(compositions)}};
}

}  // namespace

TEST(LocalBundle, TierBuckets) {
    // Tiers depend only on a comp's position and the number of comps. Ten comps give two S, three
    // A, three B and two C, and a single comp is S.
    const std::pair<int, const char *> cases[] = {{10, "SSAAABBBCC"}, {2, "SB"}, {1, "S"}, {5, "SAABC"}};
    for (auto [count, expected] : cases) {
        Json compositions = Json::array();
        // Empty objects are enough, since every field read here has a default.
        for (int i = 0; i < count; ++i) compositions.push_back(Json::object());
        const Json comps = build_comps(analysis_with(compositions));
        QString tiers;
        for (size_t i = 0; i < comps.size(); ++i) {
            // Ids start at 1 and follow input order.
            EXPECT_EQ(comps[i]["id"], i + 1);
            tiers += qstr(comps[i]["tier"].get<std::string>());
        }
        EXPECT_EQ(tiers, expected) << count;
    }
}

TEST(LocalBundle, DifficultyBoundsAndPercentages) {
    // A rate of 0.55 gives 3 even next to 0.1, a rate of 0.25 gives 2, and anything lower gives 1.
    // No three-star units at all also gives 1.
    const std::pair<Json, int> difficulty[] = {
        {Json::array({{{"id", "a"}, {"rate", 0.1}}, {{"id", "b"}, {"rate", 0.55}}}), 3},
        {Json::array({{{"id", "a"}, {"rate", 0.5499}}}), 2},
        {Json::array({{{"id", "a"}, {"rate", 0.25}}}), 2},
        {Json::array({{{"id", "a"}, {"rate", 0.2499}}}), 1},
        {Json::array(), 1},
    };
    for (const auto &[stars, expected] : difficulty)
        EXPECT_EQ(build_comps(analysis_with(Json::array({Json{{"three_star_units", stars}}})))[0]["difficulty"],
                  expected)
            << stars.dump();

    // Rates become percentages rounded to one decimal: 0.12345 gives 12.3 and 0.12351 gives 12.4.
    // A null gives 0, the string "0.5" is parsed as 50, and 0.00049 rounds to 0.
    const std::pair<Json, double> pct[] = {{0.25, 25.0}, {0.12345, 12.3}, {0.12351, 12.4}, {nullptr, 0.0},
                                           {1, 100.0},   {"0.5", 50.0},   {0.00049, 0.0}};
    for (const auto &[value, expected] : pct)
        EXPECT_DOUBLE_EQ(build_comps(analysis_with(Json::array({Json{{"top4_rate", value}}})))[0]["top4"].get<double>(),
                         expected)
            << value.dump();

    // Python's rounding: exact binary value, ties to even.
    EXPECT_DOUBLE_EQ(round_decimal(2.675, 2), 2.67);
    EXPECT_DOUBLE_EQ(round_decimal(0.125, 2), 0.12);
    EXPECT_DOUBLE_EQ(round_decimal(0.375, 2), 0.38);

    Json comp = {{"sample_count", 37}, {"top4_rate", 0.25}, {"win_rate", 0.1234}};
    Json out = build_comps(analysis_with({comp}))[0];
    // 37 samples out of 1234 participants is 2.998%, which rounds to 3.0.
    EXPECT_DOUBLE_EQ(out["play_rate"].get<double>(), 3.0);
    EXPECT_DOUBLE_EQ(out["top4"].get<double>(), 25.0);
    // A win_rate of 0.1234 becomes won 12.3.
    EXPECT_DOUBLE_EQ(out["won"].get<double>(), 12.3);
    // With zero participants the count is treated as if divided by one: 37 × 100 = 3700.
    EXPECT_DOUBLE_EQ(build_comps(analysis_with({comp}, 0))[0]["play_rate"].get<double>(), 3700.0);
}

TEST(LocalBundle, BoardStarsAndRecommendedItems) {
    Json comp = {
        {"common_units", units({"TFT17_Jhin", "TFT17_Jinx", "TFT17_Zed", "TFT17_Vex", "TFT17_Nami", "TFT17_Shen",
                                "TFT17_Gwen", "TFT17_Ornn", "TFT17_Zoe", "TFT17_Leona"})},
        {"three_star_units", {{{"id", "TFT17_Jinx"}, {"rate", 0.5}}, {{"id", "TFT17_Zed"}, {"rate", 0.49}}}},
        {"item_set_rankings",
         {{{"unit_id", "TFT17_Jhin"}, {"item_sets", {{{"items", {"A", "B", "C"}}}}}},
          {{"unit_id", "TFT17_Jhin"}, {"item_sets", {{{"items", {"D"}}}}}}}},
        {"itemization",
         {{{"unit_id", "TFT17_Jinx"},
           {"top_items",
            {{{"id", "IE"}, {"rate", 0.3}},
             {{"id", "LW"}, {"rate", 0.1}},
             {{"id", "DB"}, {"rate", 0.2}},
             {{"id", "GS"}, {"rate", 0.9}}}}},
          {{"unit_id", "TFT17_Jinx"}, {"top_items", {{{"id", "ZZ"}, {"rate", 0.9}}}}},
          {{"unit_id", "TFT17_Jhin"}, {"top_items", {{{"id", "YY"}, {"rate", 0.9}}}}}}},
    };
    // Ten common units are given, but only nine are placed.
    const Json heroes = build_comps(analysis_with({comp}))[0]["heroes"];
    ASSERT_EQ(heroes.size(), 9u);  // no variants: the first nine common units
    // Jhin has two item set rankings and gets the items of the second, D. His itemization entry YY
    // is not used.
    EXPECT_EQ(heroes[0], Json({{"key", "TFT17_Jhin"}, {"stars", 2}, {"items", {"D"}}}));
    // Jinx has no item set ranking, so her items come from her first itemization entry. IE and DB
    // are kept in listed order, LW at 0.1 and GS at 0.9 are not, and the second Jinx entry (ZZ) is
    // ignored. A three-star rate of 0.5 gives 3 stars.
    EXPECT_EQ(heroes[1], Json({{"key", "TFT17_Jinx"}, {"stars", 3}, {"items", {"IE", "DB"}}}));
    // Zed's three-star rate of 0.49 is just under the bar, so he has 2 stars.
    EXPECT_EQ(heroes[2]["stars"], 2);
    // Vex has neither a ranking nor an itemization entry, so he gets no items.
    EXPECT_TRUE(heroes[3]["items"].empty());

    // The variant board of the level with the highest cluster rate wins over the common units.
    comp["variants_by_level"] = {
        {{"board_level", 7}, {"cluster_rate", 0.4}, {"variants", {{{"board_units", units({"TFT17_Vex"})}}}}},
        {{"board_level", 8},
         {"cluster_rate", 0.6},
         {"variants", {{{"board_units", units({"TFT17_Jinx", "", "TFT17_Zed"})}}}}},
        {{"board_level", 9}, {"cluster_rate", 0.9}, {"variants", Json::array()}},
    };
    // Level 9 has the highest rate but no variants, so level 8 (0.6) is used. Its empty id is
    // dropped, leaving Jinx and Zed.
    const Json board = build_comps(analysis_with({comp}))[0]["heroes"];
    ASSERT_EQ(board.size(), 2u);
    EXPECT_EQ(board[0]["key"], "TFT17_Jinx");
    EXPECT_EQ(board[1]["key"], "TFT17_Zed");
}

TEST(LocalBundle, EmblemCarrier) {
    // Builds a ranking entry with a single special item set for one unit.
    auto special = [](const char *unit, double score, int count, Json items) {
        return Json{{"unit_id", unit}, {"special_item_sets", {{{"items", items}, {"score", score}, {"count", count}}}}};
    };
    struct Case {
        const char *what;
        Json rankings;
        const char *carrier;  // board unit that gets the emblem build, or "" for none
    };
    // Only the first three items, E, IE and GS, reach the carrier.
    const Json emblem = {"E", "IE", "GS", "LW"};
    // The carrier is chosen by score, then by count, then by whichever comes first. It must be on
    // the board, and its set must contain a label emblem.
    const Case cases[] = {
        {"best pair wins",
         {special("TFT17_Jhin", 1.0, 5, emblem), special("TFT17_Jinx", 2.0, 1, emblem)},
         "TFT17_Jinx"},
        {"count breaks a score tie",
         {special("TFT17_Jhin", 1.0, 5, emblem), special("TFT17_Jinx", 1.0, 6, emblem)},
         "TFT17_Jinx"},
        {"equal pairs: first found",
         {special("TFT17_Jhin", 1.0, 5, emblem), special("TFT17_Jinx", 1.0, 5, emblem)},
         "TFT17_Jhin"},
        {"off the board", {special("TFT17_Vex", 9.0, 9, emblem)}, ""},
        {"no label emblem in the set", {special("TFT17_Jhin", 9.0, 9, {"IE"})}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The empty string in label_emblems is dropped from the output, leaving only E.
        Json comp = {{"label_emblems", {"E", ""}},
                     {"common_units", units({"TFT17_Jhin", "TFT17_Jinx"})},
                     {"item_set_rankings", c.rankings},
                     {"itemization", {{{"unit_id", "TFT17_Jhin"}, {"top_items", {{{"id", "BT"}, {"rate", 0.5}}}}}}}};
        const Json out = build_comps(analysis_with({comp}))[0];
        EXPECT_EQ(out["label_emblems"], Json({"E"}));
        for (const Json &hero : out["heroes"]) {
            // Comparing with "" makes every hero a non-carrier in the last two cases.
            if (hero["key"] == c.carrier)
                EXPECT_EQ(hero["items"], Json({"E", "IE", "GS"}));
            else
                EXPECT_NE(hero["items"], Json({"E", "IE", "GS"}));
        }
    }
}

TEST(LocalBundle, MetaDetailAndFailures) {
    Json comp = {
        {"cluster_id", 42},
        {"label", "烬 金克丝"},
        {"signature_units", units({"TFT17_Jhin", "", "TFT17_Jinx", "TFT17_Zed"})},
        {"sample_count", 120},
        {"avg_placement", 4.25},
        {"carry_units", units({"TFT17_Jhin"})},
        {"common_traits",
         {{{"id", "TFT17_DarkStar"}, {"count", 80}, {"rate", 0.66}}, {{"id", "TFT17_HPTank"}}, {{"id", "x"}}}},
        {"item_set_rankings",
         {{{"unit_id", "TFT17_Jhin"},
           {"item_sets",
            {{{"items", {"IE"}},
              {"count", 4},
              {"rate", 0.2},
              {"score", 1.5},
              {"avg_placement", 3.2},
              {"top4_rate", 0.75}}}}},
          {{"unit_id", "TFT17_Zed"}}}},
        {"variants_by_level",
         {{{"board_level", 8},
           {"core_units", units({"TFT17_Jhin"})},
           {"variants",
            {{{"flex_units", units({"TFT17_Zed"})},
              {"sample_count", 12},
              {"avg_placement", 4.0},
              {"emblems", {"E", ""}}}}}},
          {{"board_level", ""}, {"variants", {Json::object()}}}}},
    };
    // convert_analysis fills both meta and comps from one analysis document.
    const LocalBundle bundle = convert_analysis(analysis_with({comp}));
    // The meta is compared as dumped strings, so key order counts too. season is the set number as
    // a string, updated_at comes from generated_at and analysis_schema_version from
    // schema_version. schema_version 1 is the bundle's own version.
    EXPECT_EQ(bundle.meta.dump(), Json({{"schema_version", 1},
                                        {"analysis_schema_version", 3},
                                        {"algorithm_version", "a7"},
                                        {"patch", "17.2"},
                                        {"season", "17"},
                                        {"queue_id", 1100},
                                        {"sample_tier", "master+"},
                                        {"total_matches", 200},
                                        {"total_participants", 1234},
                                        {"updated_at", "2026-12-01T08:00:00Z"}})
                                      .dump());
    std::vector<std::string> doc_keys;
    // Iterating the object yields keys in stored order, which must match this list exactly.
    for (auto it = bundle.comps.begin(); it != bundle.comps.end(); ++it) doc_keys.push_back(it.key());
    EXPECT_EQ(doc_keys, std::vector<std::string>({"schema_version", "patch", "season", "updated_at", "comps"}));

    const Json &out = bundle.comps["comps"][0];
    std::vector<std::string> keys;
    for (auto it = out.begin(); it != out.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, std::vector<std::string>({"id", "cluster_id", "label", "label_units", "label_emblems", "tier",
                                              "difficulty", "tags", "sample_count", "play_rate", "place", "top4", "won",
                                              "carry", "heroes", "detail"}));
    // The empty signature unit is dropped.
    EXPECT_EQ(out["label_units"], Json({"TFT17_Jhin", "TFT17_Jinx"}));
    // The trait id x is left out of the tags.
    EXPECT_EQ(out["tags"], Json({"TFT17_DarkStar", "TFT17_HPTank"}));
    EXPECT_EQ(out["carry"], "TFT17_Jhin");
    const Json &detail = out["detail"];
    // A trait with no count or rate gets 0 and 0.0.
    EXPECT_EQ(detail["traits"][1], Json({{"key", "TFT17_HPTank"}, {"count", 0}, {"rate", 0.0}}));
    // avg_placement becomes place, a top4_rate of 0.75 becomes 75.0, and the missing win rate
    // becomes 0.0. rate stays a fraction.
    EXPECT_EQ(detail["builds"]["TFT17_Jhin"][0], Json({{"key", {"IE"}},
                                                       {"count", 4},
                                                       {"rate", 0.2},
                                                       {"score", 1.5},
                                                       {"place", 3.2},
                                                       {"top4", 75.0},
                                                       {"won", 0.0}}));
    // A ranking without item_sets still gives Zed an empty build list, but no special-build entry.
    EXPECT_TRUE(detail["builds"]["TFT17_Zed"].empty());
    EXPECT_FALSE(detail["specialBuilds"].contains("TFT17_Zed"));
    // The level given as "" is dropped. The level that remains is keyed by its number as a string,
    // and its empty emblem is removed.
    EXPECT_EQ(detail["variants"].size(), 1u);
    EXPECT_EQ(detail["variants"]["8"],
              Json({{"coreHeros", {"TFT17_Jhin"}},
                    {"flexHeros", {{{"heros", {"TFT17_Zed"}}, {"count", 12}, {"place", 4.0}, {"emblems", {"E"}}}}}}));
    // base carries the comp's sample count and average placement.
    EXPECT_EQ(detail["base"], Json({{"count", 120}, {"place", 4.25}}));

    Json no_date = analysis_with({});
    no_date.erase("generated_at");
    // Without generated_at, updated_at is an empty string rather than missing.
    EXPECT_EQ(build_meta(no_date)["updated_at"], "");

    // An entry that must name a unit and does not fails the conversion.
    EXPECT_THROW(build_comps(analysis_with({Json{{"three_star_units", {{{"rate", 0.2}}}}}})), UserError);
    EXPECT_THROW(build_comps(analysis_with({Json{{"carry_units", {Json::object()}}}})), UserError);

    test::TempDataDir dir;
    // A missing file is a UserError, not an empty bundle.
    EXPECT_THROW(load_local_bundle(dir.file("missing.json")), UserError);
    test::write_test_file(dir.file("broken.json"), "{\"compositions\": [");
    try {
        load_local_bundle(dir.file("broken.json"));
        FAIL();
    } catch (const UserError &error) {
        // The message names the file by its base name, not by the full temporary path.
        EXPECT_EQ(error.text(), "本地分析文件不是有效的 JSON：broken.json");
    }
}
