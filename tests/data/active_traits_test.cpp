/*
 * Checks active_traits against a small trait and item table, one named case per rule. Each
 * expected ActiveTrait reads as (key, number of heroes, level reached): in the case {"C", 4, 3},
 * four C heroes pass tier 3 but not tier 5, so the level shown is 3.
 */
#include <gtest/gtest.h>

#include "support/qt_printers.h"
#include "velkor/core/data/active_traits.h"

using namespace velkor;

namespace {

// Builds a bare hero with fixed key "h"; only its trait keys and equipped item keys matter to the
// count.
Hero hero(QStringList traits, QStringList equips = {}) {
    Hero h;
    h.key = QStringLiteral("h");
    h.trait_keys = std::move(traits);
    h.equips = std::move(equips);
    return h;
}

TEST(ActiveTraits, CountsEmblemsOnceAndShowsTheReachedLevel) {
    TraitMap traits;
    traits.insert("A", {QStringLiteral("甲"), "", {2, 4}});
    traits.insert("B", {QStringLiteral("乙"), "", {3}});
    traits.insert("C", {QStringLiteral("丙"), "", {3, 5, 7}});
    traits.insert("D", {QStringLiteral("丁"), "", {1}});
    traits.insert("E", {QStringLiteral("戊"), "", {1}});
    ItemMap items;
    items.insert("emblem_a", {QStringLiteral("甲纹章"), "", {}, "A", "other"});
    items.insert("sword", {QStringLiteral("剑"), "", {}, "", "common"});

    struct Case {
        const char *name;
        std::vector<Hero> heroes;
        std::vector<ActiveTrait> expected;
    };
    // In the emblem case, the first hero already has A and wears two A emblems, so it still counts
    // once; the second has no traits but one emblem, which makes 2. In the unknown-item case, the
    // lone A hero stays under tier 2 and drops out.
    const std::vector<Case> cases = {
        {"empty", {}, {}},
        {"unreached tier dropped", {hero({"A", "B"}), hero({"A"})}, {{"A", 2, 2}}},
        {"level between tiers", std::vector<Hero>(4, hero({"C"})), {{"C", 4, 3}}},
        {"top tier", std::vector<Hero>(7, hero({"C"})), {{"C", 7, 7}}},
        {"own emblem counts once", {hero({"A"}, {"emblem_a", "emblem_a"}), hero({}, {"emblem_a"})}, {{"A", 2, 2}}},
        {"unknown item adds nothing", {hero({}, {"missing", "sword"}), hero({"A"})}, {}},
        {"unknown trait last, with its count", {hero({"Z", "D"}), hero({"Z"})}, {{"D", 1, 1}, {"Z", 2, 2}}},
        {"more heroes first", {hero({"E"}), hero({"D", "E"})}, {{"E", 2, 1}, {"D", 1, 1}}},
        {"then by name", {hero({"E", "D"})}, {{"D", 1, 1}, {"E", 1, 1}}},  // 丁 < 戊
    };
    for (const Case &c : cases) EXPECT_EQ(active_traits(c.heroes, traits, items), c.expected) << c.name;
}

}  // namespace
