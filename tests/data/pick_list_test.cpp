/*
 * Checks PickList, the row of PickList::SIZE places that holds the chosen heroes, against a map of
 * twelve sample units. Heroes enter through set_keys, set_comp, set_saved and add, are edited
 * through set_items, remove and fill_missing_items, and are read back through rows() and the local
 * places(). The cases show its rules: unknown keys are skipped, set_keys and add keep a key only
 * once, at most ten heroes are held, items are cut to three, and removing a hero moves the later
 * ones up.
 */
#include <gtest/gtest.h>

#include "velkor/core/data/pick_list.h"

using namespace velkor;

namespace {

// Twelve units, more than the list can hold, each of cost 3 with one trait key and an icon path
// built from its key, as later expectations read back.
UnitMap sample_units() {
    UnitMap units;
    for (const char *key : {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L"})
        units.insert(key,
                     UnitInfo{QStringLiteral("名") + key, 3, {"斗士"}, {"TFT17_Brawler"}, QString("icon/") + key, ""});
    return units;
}

// Stars default to 2, the same value set_keys gives a hero it builds from a unit.
Hero hero(const QString &key, const QStringList &items = {}, int stars = 2) {
    Hero h;
    h.key = key;
    h.stars = stars;
    h.equips = items;
    return h;
}

// The keys of all ten places, "" for an empty one.
QStringList places(const PickList &list) {
    QStringList keys;
    // An empty place reads as an empty string, so the result has one entry for every place.
    for (const auto &entry : list) keys << (entry ? entry->key : QString());
    return keys;
}

QStringList padded(QStringList keys) {
    while (keys.size() < PickList::SIZE) keys << QString();
    return keys;
}

}  // namespace

TEST(PickList, StartsEmptyAndReadsOutsideAsEmpty) {
    PickList list;
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(places(list), padded({}));
    // Indices past the end, including size_t(-1), read as empty instead of failing.
    EXPECT_FALSE(list[10].has_value());
    EXPECT_FALSE(list[size_t(-1)].has_value());
}

TEST(PickList, SetKeysKeepsKnownDistinctFirstTen) {
    const UnitMap units = sample_units();
    struct Case {
        QStringList keys;
        QStringList expected;
    };
    // Worked example for the last case: X is skipped as unknown, the second A is dropped, A to J
    // fill the ten places and K is cut; known_keys applies the same filtering without a list.
    const std::vector<Case> cases = {
        {{}, {}},
        {{"A", "B"}, {"A", "B"}},
        {{"B", "A", "B"}, {"B", "A"}},  // repeats dropped, first kept
        {{"X", "A", "", "Y"}, {"A"}},   // unknown keys skipped
        {{"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K"}, {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"}},
        {{"X", "A", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K"},
         {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"}},
    };
    for (const Case &c : cases) {
        PickList list;
        list.set_keys(c.keys, units, true);
        EXPECT_EQ(places(list), padded(c.expected)) << c.keys.join(',').toStdString();
        EXPECT_EQ(PickList::known_keys(c.keys, units), c.expected);
    }
}

TEST(PickList, SetKeysBuildsNewHeroesAndKeepsExistingOnes) {
    const UnitMap units = sample_units();
    PickList list;
    Comp comp;
    comp.heroes = {hero("A", {"1", "2", "3", "4"}, 3), hero("B", {"5"})};
    list.set_comp(comp);

    for (const bool keep_items : {true, false}) {
        PickList next = list;
        // keep_items decides whether a hero already in the list keeps its items; a hero built new
        // always starts with none.
        next.set_keys({"C", "A"}, units, keep_items);
        ASSERT_EQ(next.keys(), (QStringList{"C", "A"}));
        const Hero &fresh = *next[0];
        // A new hero takes name, cost, icon and trait keys from its UnitInfo and gets 2 stars.
        EXPECT_EQ(fresh.name, "名C");
        EXPECT_EQ(fresh.cost, 3);
        EXPECT_EQ(fresh.stars, 2);
        EXPECT_EQ(fresh.icon, "icon/C");
        EXPECT_EQ(fresh.trait_keys, QStringList{"TFT17_Brawler"});
        EXPECT_TRUE(fresh.equips.isEmpty());
        EXPECT_EQ(next[1]->stars, 3);  // the existing hero is kept, not rebuilt
        // A was given four items, but set_comp already cut them to three.
        EXPECT_EQ(next[1]->equips, keep_items ? (QStringList{"1", "2", "3"}) : QStringList());
    }
}

TEST(PickList, SetCompCopiesFirstTenWithThreeItems) {
    Comp comp;
    // Stars cycle through 1 to 3, so copying each hero's own stars is checked, not a constant.
    for (int i = 0; i < 12; ++i) comp.heroes.push_back(hero(QString::number(i), {"a", "b", "c", "d"}, 1 + i % 3));
    PickList list;
    list.set_comp(comp);
    ASSERT_EQ(list.count(), 10);
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(list[i]->key, comp.heroes[i].key);
        EXPECT_EQ(list[i]->stars, comp.heroes[i].stars);
        EXPECT_EQ(list[i]->equips, (QStringList{"a", "b", "c"}));
    }
    // set_comp works on a copy; the comp passed in keeps its four items.
    EXPECT_EQ(comp.heroes[0].equips.size(), 4);  // the comp itself is untouched
}

TEST(PickList, SetSavedSkipsUnknownHeroesAndCutsItems) {
    const UnitMap units = sample_units();
    // X is unknown and skipped; B's items lose the empty entry and keep the first three of the
    // rest, giving 1, 2, 3.
    SavedLineup lineup{"我的阵容", std::nullopt, {{"X", {"1"}}, {"B", {"1", "", "2", "3", "4"}}, {"A", {}}}};
    // Twelve more A rows push the total past ten; set_saved does not drop repeats.
    for (int i = 0; i < 12; ++i) lineup.heroes.push_back({"A", {}});
    PickList list;
    list.set_saved(lineup, units);
    // Rows are taken as stored (the store has no repeats); the list holds at most ten.
    ASSERT_EQ(list.count(), 10);
    EXPECT_EQ(list[0]->key, "B");
    EXPECT_EQ(list[0]->name, "名B");
    EXPECT_EQ(list[0]->equips, (QStringList{"1", "2", "3"}));
    EXPECT_EQ(list[1]->key, "A");
}

TEST(PickList, RemoveMovesLaterHeroesUp) {
    const UnitMap units = sample_units();
    struct Case {
        int index;
        bool removed;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {0, true, {"B", "C"}},       {1, true, {"A", "C"}},        {2, true, {"A", "B"}},
        {3, false, {"A", "B", "C"}}, {-1, false, {"A", "B", "C"}}, {10, false, {"A", "B", "C"}},
    };
    for (const Case &c : cases) {
        PickList list;
        list.set_keys({"A", "B", "C"}, units, true);
        EXPECT_EQ(list.remove(c.index), c.removed) << c.index;
        EXPECT_EQ(places(list), padded(c.expected)) << c.index;
    }

    PickList full;
    full.set_keys({"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"}, units, true);
    // Removing the last place and then the first leaves the eight heroes in between, moved up by
    // one.
    EXPECT_TRUE(full.remove(9));
    EXPECT_TRUE(full.remove(0));
    EXPECT_EQ(places(full), padded({"B", "C", "D", "E", "F", "G", "H", "I"}));
}

TEST(PickList, EditsItemsAndAdds) {
    PickList list;
    EXPECT_FALSE(list.set_items(0, {"1"}));
    EXPECT_TRUE(list.add(hero("A", {"1", "2", "3", "4"})));
    // The second A is refused because the key is already in the list.
    EXPECT_FALSE(list.add(hero("A")));
    EXPECT_EQ(list[0]->equips, (QStringList{"1", "2", "3"}));
    EXPECT_TRUE(list.set_items(0, {"9", "8", "7", "6"}));
    EXPECT_EQ(list[0]->equips, (QStringList{"9", "8", "7"}));
    EXPECT_FALSE(list.set_items(1, {"1"}));
    // Nine more heroes fill all ten places, so Z is refused.
    for (int i = 1; i < 10; ++i) EXPECT_TRUE(list.add(hero(QString::number(i))));
    EXPECT_FALSE(list.add(hero("Z")));
    list.clear();
    EXPECT_TRUE(list.empty());
}

TEST(PickList, FillMissingItemsOnlyWhereNone) {
    PickList list;
    list.add(hero("A", {"kept"}));
    list.add(hero("B"));
    list.add(hero("C"));
    // Only heroes without items are filled: A keeps its own, B gets the first three of four, and C
    // has no entry and stays empty.
    list.fill_missing_items({{"A", {"x"}}, {"B", {"1", "2", "3", "4"}}});
    EXPECT_EQ(list[0]->equips, QStringList{"kept"});
    EXPECT_EQ(list[1]->equips, (QStringList{"1", "2", "3"}));
    EXPECT_TRUE(list[2]->equips.isEmpty());
}

TEST(PickList, RowsKeepItemsOnlyWhenAsked) {
    PickList list;
    list.add(hero("A", {"1", "2"}));
    list.add(hero("B"));
    EXPECT_EQ(list.rows(true), (std::vector<LineupHero>{{"A", {"1", "2"}}, {"B", {}}}));
    // rows(false) keeps every key and order but drops all items.
    EXPECT_EQ(list.rows(false), (std::vector<LineupHero>{{"A", {}}, {"B", {}}}));
    EXPECT_TRUE(PickList().rows(true).empty());
}
