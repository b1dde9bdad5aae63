/*
 * Tests how a published bundle is normalised into Comp and CompDetail values, and the static
 * definitions this relies on. comp_recommendation and comp_sort_less rank comps by tier, then
 * recommendation, then top four, play rate and title. build_dictionaries reads one set's units,
 * traits and items from the static document. normalize_bundle checks the season, fills the
 * summary, sorts the comps and keeps each comp's detail under its id. The helpers pass single
 * comps through normalize_bundle with the sample meta and static document, once from a named
 * document and once from a temporary.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "data/data_fixtures.h"
#include "velkor/core/data/normalize.h"
#include "velkor/core/base/user_error.h"

using namespace velkor;
using velkor::test::reference_name;

namespace {

// Builds a comp from the fields the sort tests vary; every other field keeps Comp's defaults.
Comp comp_with(const char *tier, double place, double top4, long long samples, double play_rate = 0,
               const char *title = "") {
    Comp c;
    c.tier = tier;
    c.place = place;
    c.top4 = top4;
    c.sample_count = samples;
    c.play_rate = play_rate;
    c.title = QString::fromUtf8(title);
    return c;
}

// The comp `raw` as a bundle of only that comp normalises it.
NormalizedBundle bundle_of(const Json &raw) {
    // The document here is a temporary, unlike the named document in normalized_detail, so the two
    // paths can be compared.
    return normalize_bundle(test::sample_meta(), test::sample_static_document(), Json{{"comps", Json::array({raw})}},
                            "server");
}

Comp normalized_comp(const Json &raw) { return bundle_of(raw).bundle.comps.at(0); }

// The detail of a comp published with `detail` (or without one), from a document the normalisation
// copies from; the program's load hands its document over, and must get the same detail.
CompDetail normalized_detail(const Json *detail) {
    Json raw = {{"id", 1}};
    if (detail) raw["detail"] = *detail;
    const Json document = {{"comps", Json::array({raw})}};
    // details is keyed by comp id, so at(1) is the detail of the comp with id 1.
    const CompDetail copied =
        *normalize_bundle(test::sample_meta(), test::sample_static_document(), document, "server").details->at(1);
    // The detail built from the temporary document must compare equal to the one built from the
    // named document.
    EXPECT_EQ(*bundle_of(raw).details->at(1), copied);
    return copied;
}

}  // namespace

TEST(CompSortKey, WorkedRecommendationValues) {
    struct Case {
        double place, top4;
        long long samples;
        double recommendation;
    };
    // Sample counts of 500 and 5000 both give 3.88, and counts of 0 and -7 both give 5.74 for the
    // same place and top four.
    const Case cases[] = {
        {6.5, 25, 125, 6.1}, {4.0, 60, 500, 3.88}, {4.0, 60, 5000, 3.88},
        {3.5, 50, 20, 3.68}, {6.5, 30, 0, 5.74},   {6.5, 30, -7, 5.74},  // a negative count counts as no games
    };
    for (const Case &c : cases)
        EXPECT_NEAR(comp_recommendation(comp_with("S", c.place, c.top4, c.samples)), c.recommendation, 1e-9)
            << c.place << " " << c.samples;
}

TEST(CompSortKey, OrdersByTierThenRecommendationThenTies) {
    std::vector<Comp> comps = {
        comp_with("X", 1.0, 90, 900, 0, "怪"),   comp_with("D", 7.0, 0, 900, 0, "末"),
        comp_with("s", 1.0, 90, 900, 0, "小写"), comp_with("A", 4.0, 50, 900, 0, "乙"),
        comp_with("A", 4.0, 50, 900, 0, "甲"),   comp_with("A", 3.0, 50, 900, 0, "丙"),
        comp_with("S", 5.0, 40, 900, 0, "头"),   comp_with("C", 8.0, 0, 900, 0, "丁"),
        comp_with("D", 1.0, 90, 900, 0, "尾"),
    };
    // stable_sort keeps input order only where comp_sort_less sees no difference, and here the
    // titles settle every tie.
    std::stable_sort(comps.begin(), comps.end(), comp_sort_less);
    QStringList titles;
    for (const Comp &c : comps) titles.append(c.title);
    // Equal A comps fall back to the title in code-point order (乙 U+4E59 before 甲 U+7532).
    // Unknown tiers ("X", lower-case "s") come last, ordered by title (小 U+5C0F before 怪 U+602A).
    // The tier comes before the recommendation: the worst C comp before the best D one.
    EXPECT_EQ(titles, QStringList({"头", "丙", "乙", "甲", "丁", "尾", "末", "小写", "怪"}));
    // Tier letters are case-sensitive, so a lower-case s ranks 99 like any unknown tier.
    EXPECT_EQ(tier_rank("s"), 99);

    // Equal recommendation and place: higher top four, then higher play rate first.
    Comp a = comp_with("B", 4.0, 50, 900, 1.0), b = comp_with("B", 4.0, 50, 900, 2.0);
    EXPECT_TRUE(comp_sort_less(b, a));
}

TEST(StaticDefinitions, BuildsDictionariesInDocumentOrder) {
    // The second argument picks which set to read from the static document.
    const GameDictionaries d = build_dictionaries(test::sample_static_document(), "17");
    ASSERT_EQ(d.units->size(), 63);  // the summon and the PVE unit are left out
    // Units keep the document's order, so MissFortune comes first.
    EXPECT_EQ(d.units->begin()->first, "TFT17_MissFortune");
    const UnitInfo &jhin = d.units->value("TFT17_Jhin");
    EXPECT_EQ(jhin.name, reference_name("TFT17_Jhin"));
    // With no asset base set, icon URLs use the default base, and icon2 stays empty for this unit.
    EXPECT_EQ(jhin.icon, "https://raw.communitydragon.org/latest/game/assets/characters/tft17_jhin/square.png");
    EXPECT_EQ(jhin.icon2, "");
    EXPECT_EQ(jhin.trait_keys.size(), 2);
    // A missing key yields a default UnitInfo with an empty name, not an exception.
    EXPECT_TRUE(d.units->value("unknown").name.isEmpty());

    const TraitInfo &dark = d.traits->value("TFT17_DarkStar");
    EXPECT_EQ(dark.name, "暗星");
    EXPECT_EQ(dark.levels, std::vector<int>({2, 4}));

    const ItemInfo &emblem = d.items->value("TFT17_Item_DarkStarEmblemItem");
    // The emblem item records the trait it grants and is typed zhuanzhi. TFT_Item_InfinityEdge is
    // common and TFT_Item_BFSword is other.
    EXPECT_EQ(emblem.grants_trait, "TFT17_DarkStar");
    EXPECT_EQ(emblem.type, "zhuanzhi");
    EXPECT_EQ(d.items->value("TFT_Item_InfinityEdge").type, "common");
    EXPECT_EQ(d.items->value("TFT_Item_InfinityEdge").icon,
              "https://raw.communitydragon.org/latest/game/assets/maps/items/tft_item_infinityedge.png");
    EXPECT_EQ(d.items->value("TFT_Item_BFSword").type, "other");

    // A set missing from the document and a set with no usable heroes each raise UserError with a
    // message of their own.
    EXPECT_EQ(test::user_error_text([] { build_dictionaries(test::sample_static_document(), "18"); }),
              "静态定义缺少 Set 18 数据");
    Json no_heroes = test::sample_static_document();
    // Only a summon remains, and summons are left out, so no usable hero is left.
    no_heroes["sets"]["17"]["champions"] = Json::array({{{"apiName", "TFT17_Summon"}, {"traits", {"斗士"}}}});
    EXPECT_EQ(test::user_error_text([&] { build_dictionaries(no_heroes, "17"); }), "静态定义里没有可用的 Set 17 英雄");
}

TEST(StaticDefinitions, IconsComeFromTheMirrorWhenOneIsSet) {
    // The asset base affects every later build_dictionaries call until it is changed, so it is
    // reset right after building and before any expectation.
    set_game_asset_base(QStringLiteral("http://127.0.0.1:8790/sample-assets/"));
    const GameDictionaries mirrored = build_dictionaries(test::sample_static_document(), "17");
    // An empty QString restores the default base, as the last check shows.
    set_game_asset_base(QString());
    EXPECT_EQ(mirrored.units->value("TFT17_Jhin").icon,
              "http://127.0.0.1:8790/sample-assets/latest/game/assets/characters/tft17_jhin/square.png");
    EXPECT_EQ(build_dictionaries(test::sample_static_document(), "17").units->value("TFT17_Jhin").icon,
              "https://raw.communitydragon.org/latest/game/assets/characters/tft17_jhin/square.png");
}

TEST(StaticDefinitions, TraitNameSharingAndItemRules) {
    // Three traits share one display name. The items cover emblem detection by key, by name and by
    // description, a repeated key, and the type rules.
    Json doc = {{"sets",
                 {{"17",
                   {{"traits",
                     {{{"apiName", "TFT17_LongerKey"}, {"name", "斗士"}},
                      {{"apiName", "TFT17_HPTank"}, {"name", "斗士"}},
                      {{"apiName", "TFT17_Others"}, {"name", "斗士"}}}},
                    {"champions",
                     {{{"apiName", "TFT17_Jhin"},
                       {"name", "烬"},
                       {"cost", 4},
                       {"traits", {"斗士", "无名"}},
                       {"squareIcon", "A.tex"},
                       {"tileIcon", "B.TEX"}}}}}}}},
                {"items",
                 {{{"apiName", "TFT17_Item_HPTankEmblemItem"}, {"name", "第一"}},
                  {{"apiName", "TFT17_Item_HPTankEmblemItem"}, {"name", "第二"}},
                  {{"apiName", "TFT_Item_Badge"}, {"name", "斗士纹章"}},
                  {{"apiName", "TFT_Item_Desc"}, {"name", "徽"}, {"desc", "携带者获得【斗士】羁绊"}},
                  {{"apiName", "TFT_Item_FakeEmblem"}, {"name", "无"}, {"desc", "携带者获得【不存在】羁绊"}},
                  {{"apiName", "TFT_Item_RadiantBlade"}, {"name", "刃"}},
                  {{"apiName", "TFT_Item_X"}, {"name", "光明版某物"}},
                  {{"apiName", "TFT_Item_PsyOps_Radiant"}, {"name", "特工"}},
                  {{"apiName", "TFT_Item_ArtifactA"}, {"name", "神器"}},
                  {{"apiName", "TFT_Item_TacticiansRing"}, {"name", "冠"}, {"composition", {"a", "b"}}},
                  {{"apiName", "TFT_Item_OneComponent"}, {"name", "单"}, {"composition", {"a"}}}}}};
    const GameDictionaries d = build_dictionaries(doc, "17");
    const UnitInfo &jhin = d.units->value("TFT17_Jhin");
    // Of the three traits named 斗士, only TFT17_HPTank is linked, and the trait name 无名 matches
    // nothing and is dropped.
    EXPECT_EQ(jhin.trait_keys, QStringList({"TFT17_HPTank"}));
    // The tileIcon B.TEX becomes a lower-case .png path for icon2.
    EXPECT_EQ(jhin.icon2, "https://raw.communitydragon.org/latest/game/b.png");
    // When an apiName repeats, the first entry is kept.
    EXPECT_EQ(d.items->value("TFT17_Item_HPTankEmblemItem").name, "第一");
    EXPECT_EQ(d.items->value("TFT17_Item_HPTankEmblemItem").grants_trait, "TFT17_HPTank");
    // An emblem's trait is found from the key, from an item name made of a trait name plus 纹章, or
    // from a trait name in 【】 brackets in the description.
    EXPECT_EQ(d.items->value("TFT_Item_Badge").grants_trait, "TFT17_HPTank");
    EXPECT_EQ(d.items->value("TFT_Item_Desc").grants_trait, "TFT17_HPTank");
    // A bracketed name that matches no trait grants nothing, yet the item is still typed zhuanzhi.
    EXPECT_EQ(d.items->value("TFT_Item_FakeEmblem").grants_trait, "");
    // Radiant in the key or 光明版 in the name gives guangming, but PsyOps_Radiant stays other.
    // Artifact in the key gives aoen. Items with a two-part or a one-part composition are both
    // other.
    const std::pair<const char *, const char *> types[] = {
        {"TFT_Item_FakeEmblem", "zhuanzhi"}, {"TFT_Item_RadiantBlade", "guangming"},
        {"TFT_Item_X", "guangming"},         {"TFT_Item_PsyOps_Radiant", "other"},
        {"TFT_Item_ArtifactA", "aoen"},      {"TFT_Item_TacticiansRing", "other"},
        {"TFT_Item_OneComponent", "other"},
    };
    for (auto [key, type] : types) EXPECT_EQ(d.items->value(key).type, type) << key;
}

TEST(CompNormalization, HeroesTitleTagsAndDefaults) {
    const Json comps = test::sample_comps_document()["comps"];
    // comps[0] of the sample document holds two heroes plus a summon.
    Comp first = normalized_comp(comps[0]);
    ASSERT_EQ(first.heroes.size(), 2u);            // the summon is left out
    EXPECT_EQ(first.heroes[0].key, "TFT17_Jinx");  // cost 2 before cost 4
    EXPECT_EQ(first.heroes[0].stars, 3);
    EXPECT_EQ(first.heroes[1].stars, 2);
    EXPECT_EQ(first.heroes[1].equips, QStringList({"TFT_Item_Deathblade", "TFT_Item_LastWhisper"}));
    EXPECT_EQ(first.title, reference_name("TFT17_Jhin") + " " + reference_name("TFT17_Jinx") + " · 暗星纹章");
    EXPECT_EQ(first.tags, QStringList({"暗星", "Unknown"}));
    // The code lists heroes in their sorted order, so Jinx's 012 comes before Jhin's 023.
    EXPECT_EQ(first.jcc_code, "02012023" + QString("000").repeated(8) + "TFTSet17");

    Comp third = normalized_comp(comps[2]);
    EXPECT_EQ(third.id, 3);
    EXPECT_EQ(third.title, "未命名阵容");
    EXPECT_EQ(third.difficulty, 2);
    // A comp without heroes gets an empty code rather than the encoder's error.
    EXPECT_EQ(third.jcc_code, "");
    EXPECT_TRUE(third.heroes.empty());

    // Equal costs in name order, whatever the order in the data: 俄洛伊 (U+4FC4) before 厄运小姐 (U+5384).
    Comp same_cost = normalized_comp(Json{
        {"id", 4}, {"heroes", {{{"key", "TFT17_Jinx"}}, {{"key", "TFT17_MissFortune"}}, {{"key", "TFT17_Illaoi"}}}}});
    QStringList order;
    for (const Hero &hero : same_cost.heroes) order.append(hero.key);
    EXPECT_EQ(order, QStringList({"TFT17_Illaoi", "TFT17_MissFortune", "TFT17_Jinx"}));

    // Unknown label keys still produce a title. The unit shows the part after its last underscore,
    // and the unknown emblem shows the part between Item_ and EmblemItem followed by 纹章. c does
    // not appear.
    Json raw = {{"id", 9},
                {"label_units", {"TFT17_Nobody_Extra"}},
                {"label_emblems", {"TFT17_Item_MysteryEmblemItem", "TFT_Item_InfinityEdge", "c"}}};
    Comp defaults = normalized_comp(raw);
    EXPECT_EQ(defaults.title, "Extra · Mystery纹章+" + reference_name("TFT_Item_InfinityEdge"));
    // Missing tier, place and sample count default to C, 8.0 and 0.
    EXPECT_EQ(defaults.tier, "C");
    EXPECT_EQ(defaults.place, 8.0);
    EXPECT_EQ(defaults.sample_count, 0);

    // A comp without an id is refused with a fixed message, and a place that is not a number is
    // refused as well.
    EXPECT_EQ(test::user_error_text([] { bundle_of(Json{{"tier", "S"}}); }), "阵容数据缺少 id");
    EXPECT_FALSE(test::user_error_text([] { bundle_of(Json{{"id", 1}, {"place", "很多"}}); }).isEmpty());
}

TEST(CompNormalization, DetailRowsSortedStablyAndShapesFilled) {
    // Rows go by count, highest first, with equal counts kept in input order and a missing count
    // sorting lowest.
    const Json raw = {
        {"units",
         {{{"key", "a"}, {"count", 1}}, {{"key", "b"}, {"count", 3}}, {{"key", "c"}}, {{"key", "d"}, {"count", 3}}}},
        {"unitEquips", {{"TFT17_Jhin", {{{"key", "x"}, {"count", "2"}}, {{"key", "y"}, {"count", 5}}}}}},
        {"builds",
         {{"TFT17_Jhin",
           {{{"key", {"p"}}, {"score", 1.0}, {"count", 2}},
            {{"key", {"q"}}, {"score", nullptr}, {"count", 9}},
            {{"key", {"r"}}, {"score", 1.0}, {"count", 4}},
            {{"key", {"s"}}, {"score", 1.0}, {"count", 4}}}}}},
        {"variants", {{"8", {{"coreHeros", {"a"}}, {"flexHeros", {{{"count", 1}}, {{"count", 6}}}}}}, {"9", 7}}},
        {"base", nullptr},
    };
    // The detail is read through both the named document and the temporary one.
    const CompDetail d = normalized_detail(&raw);
    std::vector<std::string> keys;
    for (auto it = d.begin(); it != d.end(); ++it) keys.push_back(it.key());
    // Every section is present, in a fixed order, including the ones the input left out.
    EXPECT_EQ(keys, std::vector<std::string>(
                        {"units", "starUnits", "traits", "unitEquips", "builds", "specialBuilds", "variants", "base"}));
    auto order = [](const Json &rows) {
        std::string out;
        for (const Json &row : rows)
            out += row["key"].is_array() ? row["key"][0].get<std::string>() : row["key"].get<std::string>();
        return out;
    };
    // b and d (3) keep input order, then comes a (1), then c with no count.
    EXPECT_EQ(order(d["units"]), "bdac");
    // The string count "2" is read as 2, so y (5) comes first.
    EXPECT_EQ(order(d["unitEquips"]["TFT17_Jhin"]), "yx");
    // Builds go by score, then count: r and s (1.0, 4) in input order, then p (1.0, 2), then q,
    // whose null score puts it last despite 9 games.
    EXPECT_EQ(order(d["builds"]["TFT17_Jhin"]), "rspq");
    // The level 9 value 7 is not an object, so it is dropped.
    EXPECT_EQ(d["variants"].size(), 1u);
    // Flex rows are sorted by count, so 6 comes before 1.
    EXPECT_EQ(d["variants"]["8"]["flexHeros"][0]["count"], 6);
    // A null base becomes an empty object.
    EXPECT_TRUE(d["base"].is_object() && d["base"].empty());
    EXPECT_TRUE(d["starUnits"].is_array() && d["starUnits"].empty());

    const CompDetail empty = normalized_detail(nullptr);
    // Without a detail, every section still exists in its empty shape.
    EXPECT_TRUE(empty["builds"].is_object() && empty["builds"].empty());

    const Json bad = {{"units", {{{"count", "lots"}}}}};
    // A count that is not a number throws, unlike the numeric string "2" above.
    EXPECT_THROW(normalized_detail(&bad), UserError);
}

TEST(BundleNormalization, SeasonCheckSummaryAndRanking) {
    const Json static_doc = test::sample_static_document(), comps = test::sample_comps_document();
    // A season other than 17 is refused with a message naming the server's set. A missing season
    // is shown as ?.
    EXPECT_EQ(
        test::user_error_text([&] { normalize_bundle(test::sample_meta("17.2", "16"), static_doc, comps, "server"); }),
        "数据赛季不匹配：当前客户端固定为 Set 17，服务器返回 Set 16");
    Json no_season = test::sample_meta();
    no_season.erase("season");
    EXPECT_EQ(test::user_error_text([&] { normalize_bundle(no_season, static_doc, comps, "server"); }),
              "数据赛季不匹配：当前客户端固定为 Set 17，服务器返回 Set ?");

    // The season may be published as a number.
    NormalizedBundle n = normalize_bundle(test::sample_meta("17.2", 17), static_doc, comps, "cache");
    EXPECT_EQ(n.bundle.summary.sample_label, "大师+");
    // source is the string passed in, here cache.
    EXPECT_EQ(n.bundle.summary.source, "cache");
    EXPECT_EQ(n.bundle.summary.total_matches, 4321);
    ASSERT_EQ(n.bundle.comps.size(), 3u);
    EXPECT_EQ(n.bundle.comps[0].id, 2);  // the S comp first
    // Among the A comps, 3.9 at 40 games (recommendation about 3.93) beats 4.2 at 800 games (4.09).
    EXPECT_EQ(n.bundle.comps[1].id, 3);
    // details holds one entry per comp, keyed by id: comp 1's units start with Jinx, and comp 2
    // has none.
    EXPECT_EQ(n.details->size(), 3u);
    EXPECT_EQ((*n.details->at(1))["units"][0]["key"], "TFT17_Jinx");
    EXPECT_TRUE((*n.details->at(2))["units"].empty());
}
