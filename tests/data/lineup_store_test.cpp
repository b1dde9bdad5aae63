/*
 * Exercises SavedLineupStore, which writes named lineups to a pretty-printed JSON file and reads
 * them back. Each lineup has a name, an optional source comp id and heroes with item lists.
 * Loading repairs or drops damaged entries one at a time and turns an unusable file into an empty
 * list. Saving goes through a temporary sibling file and throws UserError when that fails, leaving
 * the previous file as it was.
 */
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "velkor/core/base/json_io.h"
#include "velkor/core/data/saved_lineup_store.h"
#include "velkor/core/base/user_error.h"

using namespace velkor;

TEST(SavedLineups, RoundTripInFileShape) {
    // While dir exists, the store's default path resolves inside it, as the next check shows.
    test::TempDataDir dir;
    SavedLineupStore store;
    EXPECT_EQ(store.path(), dir.file("saved_lineups.json"));
    // A missing file loads as an empty list, not as an error.
    EXPECT_TRUE(store.load().empty());

    // Two lineups share a name and one has no heroes. Neither is merged or dropped, and the
    // nullopt id must survive the round trip.
    const std::vector<SavedLineup> lineups = {
        {"我的阵容", 12, {{"TFT17_Jhin", {}}}},
        {"暗星 烬",
         std::nullopt,
         {{"TFT17_Jinx", {"TFT_Item_InfinityEdge", "TFT_Item_Deathblade"}}, {"TFT17_Zed", {}}}},
        {"我的阵容", 3, {}},
    };
    store.save(lineups);
    EXPECT_EQ(store.load(), lineups);
    const QByteArray text = test::read_test_file(store.path());
    // Two-space indentation, with name written before source_comp_id.
    EXPECT_TRUE(
        text.startsWith("{\n  \"lineups\": [\n    {\n      \"name\": \"我的阵容\",\n      \"source_comp_id\": 12,\n"));
    // A missing id is written as JSON null rather than left out.
    EXPECT_TRUE(text.contains("\"source_comp_id\": null"));
    // No temporary file remains after a successful save.
    EXPECT_FALSE(QFile::exists(store.path() + ".tmp"));
}

TEST(SavedLineups, DamagedEntriesDroppedOneByOne) {
    test::TempDataDir dir;
    SavedLineupStore store;
    Json heroes = Json::array();
    // Items lose the number, the null and the empty string, and at most three remain, so D is cut.
    heroes.push_back({{"key", "TFT17_Jhin"}, {"items", {"A", 5, nullptr, "", "B", "C", "D"}}});
    // The string, the entry with an empty key and the keyless entry are each dropped without
    // affecting the heroes around them.
    heroes.push_back("not an object");
    heroes.push_back({{"key", ""}});
    heroes.push_back({{"items", {"A"}}});
    // With Jhin these make 13 valid heroes. Only the first ten are kept, ending at Hero8, and the
    // extra field is ignored.
    for (int i = 0; i < 12; ++i) heroes.push_back({{"key", "TFT17_Hero" + std::to_string(i)}, {"extra", 1}});
    const Json document = {{"lineups",
                            {
                                {{"name", "  留着  "}, {"source_comp_id", "12"}, {"heroes", heroes}},
                                {{"name", "   "}, {"heroes", heroes}},
                                42,
                                {{"name", "文本编号"}, {"source_comp_id", "abc"}},
                                {{"name", "实数编号"}, {"source_comp_id", 7.9}, {"heroes", nullptr}},
                                {{"name", "无编号"}},
                            }}};
    test::write_test_file(store.path(), dump_json_pretty(document));
    // Four of the six entries survive. The name is trimmed, the string "12" is read as 12, and 7.9
    // is cut to 7.
    const auto lineups = store.load();
    ASSERT_EQ(lineups.size(), 4u);
    EXPECT_EQ(lineups[0].name, "留着");
    EXPECT_EQ(lineups[0].source_comp_id, 12);
    ASSERT_EQ(lineups[0].heroes.size(), 10u);
    EXPECT_EQ(lineups[0].heroes[0], (LineupHero{"TFT17_Jhin", {"A", "B", "C"}}));
    EXPECT_EQ(lineups[0].heroes[1].key, "TFT17_Hero0");
    EXPECT_EQ(lineups[0].heroes[9].key, "TFT17_Hero8");
    EXPECT_EQ(lineups[1].source_comp_id, std::nullopt);
    EXPECT_EQ(lineups[2].source_comp_id, 7);
    EXPECT_EQ(lineups[3].source_comp_id, std::nullopt);

    // A top-level array, lineups given as an object, truncated JSON, invalid bytes and an empty
    // file each load as an empty list.
    for (const QByteArray &bad : {QByteArray("[1, 2]"), QByteArray("{\"lineups\": {}}"), QByteArray("{\"lineups\""),
                                  QByteArray("\xff\xfe\x00"), QByteArray()}) {
        test::write_test_file(store.path(), bad);
        EXPECT_TRUE(store.load().empty()) << bad.toStdString();
    }
}

TEST(SavedLineups, SaveFailureKeepsPreviousFile) {
    test::TempDataDir dir;
    // The sub folder does not exist yet, so the first save must create it.
    SavedLineupStore store(dir.file("sub/saved_lineups.json"));
    store.save({{"甲", 1, {}}});
    const QByteArray before = test::read_test_file(store.path());
    // The temporary sibling cannot be created when a folder holds its name.
    QDir().mkpath(store.path() + ".tmp");
    // The second save throws UserError, and the file keeps the bytes from the first save.
    EXPECT_THROW(store.save({{"乙", 2, {}}}), UserError);
    EXPECT_EQ(test::read_test_file(store.path()), before);
}
