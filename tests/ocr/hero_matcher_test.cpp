#include <gtest/gtest.h>

#include "velkor/core/shop/hero_matcher.h"

using namespace velkor;

TEST(GestaltRatio, MatchesTheRatcliffObershelpDefinition) {
    struct Case {
        const char *a, *b;
        double ratio;
    };
    const Case cases[] = {
        {"abcd", "bcde", 0.75},        // block "bcd"
        {"abxcd", "abcd", 8.0 / 9.0},  // "ab" then "cd" right of it
        {"abc", "xyz", 0.0},
        {"", "", 1.0},
        {"aab", "aba", 2.0 * 2 / 6},  // "ab" found first, then "a" on neither side
        {"卡莎", "卡尔玛", 2.0 * 1 / 5},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(gestalt_ratio(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.ratio, 1e-12)
            << c.a << " / " << c.b;
}

TEST(MatchHeroName, WorkedCases) {
    const HeroNameTable names = {{"A", "亚托克斯"},
                                 {"K", "卡莎"},
                                 {"B", "巴德"},
                                 {"X", "卡尔"},
                                 {"Y", "卡尔"},
                                 {"M", "莫甘娜"},
                                 {"L", "abcdefghijklmnopqrst"}};
    struct Case {
        const char *text;
        std::optional<QString> id;
        double score;
    };
    const Case cases[] = {
        {"亚托克斯", "A", 1.0},                        // equal: containment s = 1
        {"卡莎来了", "K", 0.6},                        // 2-character name in a 4-character text: 0.5 boosted
        {"莫拉斯", std::nullopt, 2.0 / 6.0},           // one shared character of three
        {"亚托克兹卡尔玛", std::nullopt, 6.0 / 11.0},  // "亚托克" of 4 + 7 characters: 0.545, just below 0.55
        {"abcdefghijkABCDEFGHI", "L", 0.55},           // 11 shared of 20 + 20: exactly the threshold
        {"abcdefghijkABCDEFGHIJ", std::nullopt, 22.0 / 41.0},
        {"卡尔", "X", 1.0},  // equal values: the earlier name wins
        {"", std::nullopt, 0.0},
    };
    for (const Case &c : cases) {
        HeroMatch m = match_hero_name(QString::fromUtf8(c.text), names);
        EXPECT_EQ(m.hero_id, c.id) << c.text;
        EXPECT_NEAR(m.score, c.score, 1e-12) << c.text;
    }
    EXPECT_EQ(match_hero_name(QStringLiteral("卡莎"), {}).hero_id, std::nullopt);
}

TEST(MatchHeroName, ContainmentStoresTheBoostedValueLaterNamesCompareTheirOwn) {
    // "巴德" in "巴德斯克": s = 0.5, stored as 0.6. "巴德兹" has ratio 4/7 ≈ 0.571: above the
    // unboosted 0.5 but not the stored 0.6, so the first name stays.
    HeroMatch m = match_hero_name(QStringLiteral("巴德斯克"), {{"B", "巴德"}, {"Z", "巴德兹"}});
    EXPECT_EQ(m.hero_id, QStringLiteral("B"));
    EXPECT_NEAR(m.score, 0.6, 1e-12);
    m = match_hero_name(QStringLiteral("巴德斯克"), {{"B", "巴德"}, {"Y", "巴德斯兹"}});
    EXPECT_EQ(m.hero_id, QStringLiteral("Y"));  // ratio 6/8 beats 0.6
    EXPECT_NEAR(m.score, 0.75, 1e-12);
}

// A text inside a longer name scores the share of the name it covers, and a piece that lies inside
// several names names none of them: what a scan of a name still drawing in reads.
TEST(MatchHeroName, FragmentsOfNames) {
    const HeroNameTable names = {
        {"Veigar", "维迦"},   {"Viktor", "维克托"},   {"Belveth", "卑尔维斯"}, {"Fiora", "菲奥娜"},
        {"Sona", "娑娜"},     {"Nami", "娜美"},       {"Ornn", "奥恩"},        {"Kaisa", "卡莎"},
        {"Samira", "莎弥拉"}, {"Aurora", "阿萝拉"},   {"Rammus", "拉莫斯"},    {"MissFortune", "厄运小姐"},
        {"Ivern", "小木灵"},  {"Aatrox", "亚托克斯"}, {"Jinx", "金克丝"},      {"Urgot", "厄加特"},
        {"Jhin", "烬"},       {"Kobold", "卡尔"},     {"Kobold2", "卡尔"},
    };
    struct Case {
        const char *text;
        std::optional<QString> id;
        double score;
    };
    const Case cases[] = {
        // One character inside several names: no hero, whatever it scores against a short name.
        {"维", std::nullopt, 0.6},
        {"娜", std::nullopt, 2.0 / 3.0},
        {"奥", std::nullopt, 0.6},
        {"莎", std::nullopt, 0.6},
        {"拉", std::nullopt, 0.5},
        {"小", std::nullopt, 0.4},
        {"厄运", "MissFortune", 0.6},  // inside one name only: half of it, boosted
        {"卑尔维", "Belveth", 0.9},    // three quarters, boosted
        {"维克", "Viktor", 0.8},       // two thirds, boosted
        {"托克", "Aatrox", 0.6},
        {"金", std::nullopt, 0.4},        // a third of the one name it lies in: too little
        {"卡", std::nullopt, 2.0 / 3.0},  // inside 卡莎 and 卡尔 (twice, one name): still two names
        {"卡尔", "Kobold", 1.0},          // a whole name, twice in the table: the earlier wins
        {"烬", "Jhin", 1.0},              // a one-character name is a whole name
        {"维迦", "Veigar", 1.0},
        {"卡莎来了", "Kaisa", 0.6},  // a name inside a longer text is unchanged
    };
    for (const Case &c : cases) {
        HeroMatch m = match_hero_name(QString::fromUtf8(c.text), names);
        EXPECT_EQ(m.hero_id, c.id) << c.text;
        EXPECT_NEAR(m.score, c.score, 1e-12) << c.text;
    }
}
