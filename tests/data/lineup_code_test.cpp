/*
 * Checks the Set 17 lineup code, a two-character marker, ten three-character hex slots and a
 * suffix. Encoding takes up to ten distinct heroes that have a code. decode_lineup_code digs a
 * code out of pasted text, and decode_set17_team_planner_code is stricter about what follows the
 * code. Failures arrive as LineupCodeError, and its text() is compared with the expected message.
 * A random test checks that any input ends in a short hero list or in one of those messages.
 */
#include <random>

#include <gtest/gtest.h>

#include "data/data_fixtures.h"
#include "velkor/core/data/lineup_code.h"

using namespace velkor;

namespace {

// Marker 02, Jhin's slot 023, Jinx's slot 012, then eight empty 000 slots and the suffix: 2 + 30 +
// 8 = 40 characters.
const QString JHIN_JINX = QStringLiteral("02023012000000000000000000000000TFTSet17");

struct DecodeCase {
    const char *what;
    QString text;
    QStringList heroes;  // empty: expect `error`
    QString error;
};

// Runs one of the two readers and returns the error text, or an empty string when decoding
// succeeds. No case expects an empty message, so an expected error fails the check if decoding
// succeeds.
QString decode_error(const QString &text, bool pasted) {
    try {
        pasted ? decode_lineup_code(text) : decode_set17_team_planner_code(text);
    } catch (const LineupCodeError &error) {
        return error.text();
    }
    return {};
}

}  // namespace

TEST(LineupCode, EncodesDistinctKnownKeysInOrder) {
    // The repeated Jhin is dropped, so only two slots are filled and the other eight stay 000.
    EXPECT_EQ(encode_set17_team_planner_code({"TFT17_Jhin", "TFT17_Jinx", "TFT17_Jhin"}), JHIN_JINX);

    // Twelve distinct heroes keep the first ten; keys without a code use no slot.
    QStringList keys = {"TFT17_Summon"};
    const QStringList all = set17_champion_keys();
    for (int i = 0; i < 12; ++i) keys.append(all[i]);
    // Index 3 puts the unknown key between all[1] and all[2], so skipping it must not shift the
    // codes that follow.
    keys.insert(3, "Unknown");
    QString expected = "02";
    for (int i = 0; i < 10; ++i) expected += set17_code_by_champion(all[i]);
    EXPECT_EQ(encode_set17_team_planner_code(keys), expected + "TFTSet17");
    // Decoding the same string gives back exactly those ten keys, in the order they were written.
    EXPECT_EQ(decode_set17_team_planner_code(expected + "TFTSet17"), all.mid(0, 10));

    try {
        // A summon and an unknown key leave nothing with a code, so encoding must throw.
        encode_set17_team_planner_code({"TFT17_Summon", "Nobody"});
        FAIL();
    } catch (const LineupCodeError &error) {
        EXPECT_EQ(error.text(), "没有可编码的英雄");
    }
}

TEST(LineupCode, TableMatchesReferenceCodes) {
    const auto rows = test::reference_rows("set17_heroes.tsv");
    // Both counts are pinned at 63, so a table that gains or loses a hero fails here before the
    // per-row checks run.
    ASSERT_EQ(rows.size(), 63);
    ASSERT_EQ(set17_champion_keys().size(), 63);
    for (const QStringList &row : rows) {
        // Column 0 holds the key and column 2 the code, and each row is checked in both
        // directions.
        EXPECT_EQ(set17_champion_by_code(row[2]), row[0]);
        EXPECT_EQ(set17_code_by_champion(row[0]), row[2]);
    }
}

TEST(LineupCode, DecodesPastedTextAndRefusesBadCodes) {
    const QStringList pair = {"TFT17_Jhin", "TFT17_Jinx"};
    // Nine and ten empty slots, that is 27 and 30 zeros.
    const QString zeros9 = QString("000").repeated(9), zeros10 = QString("000").repeated(10);
    // The pasted reader tolerates surrounding text, line breaks and 0x1c to 0x1f inside the code,
    // upper case, and hex digits a to f. It also accepts a percent-encoded start, which must
    // supply the five characters that JHIN_JINX.mid(5) drops. Empty slots may only trail: a 000
    // first or between heroes is an unknown code. A bad chunk is reported in lower case, so 04A
    // shows as 04a. The 0x1b/0x7f case makes 32 characters once those two are taken out, so it
    // fails only because they stay in.
    const std::vector<DecodeCase> cases = {
        {"plain", JHIN_JINX, pair, {}},
        {"text around", "快来试试这个阵容 " + JHIN_JINX + " 好用！", pair, {}},
        {"line breaks inside", "0202301200000\n000000000\r\n0000000000TFTSet17", pair, {}},
        {"prefix and ideographic space", "  【阵容码】\u3000" + JHIN_JINX + "  ", pair, {}},
        {"ASCII separators 0x1c to 0x1f",
         QString("02023") + QChar(0x1c) + "012" + QChar(0x1d) + QString("000").repeated(4) + QChar(0x1e) +
             QString("000").repeated(4) + QChar(0x1f) + "TFTSet17",
         pair,
         {}},
        {"separators 0x1b and 0x7f are not white space",
         QString("02023") + QChar(0x1b) + "012" + QChar(0x7f) + zeros9.mid(3) + "TFTSet17",
         {},
         "暂不支持这个阵容码格式"},
        {"ten heroes, written out",
         "02001"
         "00d00e00f010011012013014015TFTSet17",
         {"TFT17_MissFortune", "TFT17_Akali", "TFT17_Briar", "TFT17_Belveth", "TFT17_Aurora", "TFT17_Illaoi",
          "TFT17_Jinx", "TFT17_Fiora", "TFT17_IvernMinion", "TFT17_Fizz"},
         {}},
        {"percent-encoded",
         "%E3%80%90%E9%98%B5%E5%AE%B9%E7%A0%81%E3%80%91%20%30%32%30%32%33" + JHIN_JINX.mid(5),
         pair,
         {}},
        {"upper case", JHIN_JINX.toUpper(), pair, {}},
        {"upper-case hex, lower-case suffix",
         "0203A012" + QString("000").repeated(8) + "tftset17",
         {"TFT17_Vex", "TFT17_Jinx"},
         {}},
        {"trailing empty slots only after heroes", "02023" + zeros9 + "TFTSet17", {"TFT17_Jhin"}, {}},
        {"all empty", "02" + zeros10 + "TFTSet17", {}, "阵容码里没有可导入的英雄"},
        {"empty first slot", "02000023" + QString("000").repeated(8) + "TFTSet17", {}, "无法识别英雄编码：000"},
        {"inner empty slot", "02023000012" + QString("000").repeated(7) + "TFTSet17", {}, "无法识别英雄编码：000"},
        {"gap code", "02028" + zeros9 + "TFTSet17", {}, "无法识别英雄编码：028"},
        {"upper-case bad chunk", "0204A" + zeros9 + "TFTSet17", {}, "无法识别英雄编码：04a"},
        {"wrong marker", "03023012" + QString("000").repeated(8) + "TFTSet17", {}, "暂不支持这个阵容码格式"},
        {"no code at all", "随便说点什么", {}, "暂不支持这个阵容码格式"},
        {"empty", "", {}, "暂不支持这个阵容码格式"},
    };
    for (const DecodeCase &c : cases) {
        SCOPED_TRACE(c.what);
        // An empty hero list marks an error case, so no case can expect a successful empty decode.
        if (c.heroes.isEmpty()) {
            EXPECT_EQ(decode_error(c.text, true), c.error);
        } else {
            EXPECT_EQ(decode_lineup_code(c.text), c.heroes);
        }
    }
    // A complete code read on its own, and the difference between the two readers.
    EXPECT_EQ(decode_set17_team_planner_code(" 【阵容码】" + JHIN_JINX), pair);
    const QString wrong_marker = "03023012" + QString("000").repeated(8) + "TFTSet17";
    // The wrong marker, and below it one trailing character, give the incomplete-format message
    // here, where the pasted reader gave the unsupported-format one.
    EXPECT_EQ(decode_error(wrong_marker, false), "阵容码格式不完整");
    EXPECT_EQ(decode_error(JHIN_JINX + "x", false), "阵容码格式不完整");
    // zzz is not hex, yet the strict reader reports the three characters after the marker as the
    // unknown code.
    EXPECT_EQ(decode_error("02zzz" + zeros9 + "TFTSet17", false), "无法识别英雄编码：zzz");
    // Duplicates in a code are kept.
    EXPECT_EQ(decode_lineup_code("02023023" + QString("000").repeated(8) + "TFTSet17"),
              QStringList({"TFT17_Jhin", "TFT17_Jhin"}));
}

TEST(LineupCode, NormalizationHandlesBrokenPercentEncoding) {
    // Malformed escapes stay as written.
    EXPECT_EQ(normalize_lineup_code("%zz%4"), "%zz%4");
    // The plus sign is kept. The literal space and the space that %20 decodes to are both removed.
    EXPECT_EQ(normalize_lineup_code("a+b %20c"), "a+bc");
    // A byte that is not valid UTF-8 becomes U+FFFD.
    EXPECT_EQ(normalize_lineup_code("%FF"), QString(QChar(0xFFFD)));
}

TEST(LineupCode, PlayableHeroTest) {
    // A key passes only with the TFT17_ prefix, a non-empty trait list and an accepted second
    // argument: 6 is refused where 4 passes. Summon, TimebreakerCore, Enemy_ and _PVE_ keys are
    // refused even when they have traits.
    EXPECT_TRUE(is_set17_playable_hero_key("TFT17_Jhin", 4, {"狙神"}));
    EXPECT_FALSE(is_set17_playable_hero_key("TFT17_Summon", 1, {"斗士"}));
    EXPECT_FALSE(is_set17_playable_hero_key("TFT17_TimebreakerCore", 1, {"斗士"}));
    EXPECT_FALSE(is_set17_playable_hero_key("TFT17_Jhin", 4, {}));
    EXPECT_FALSE(is_set17_playable_hero_key("TFT17_Jhin", 6, {"狙神"}));
    EXPECT_FALSE(is_set17_playable_hero_key("TFT17_Enemy_Krug", 1, {"斗士"}));
    EXPECT_FALSE(is_set17_playable_hero_key("TFT17_A_PVE_B", 1, {"斗士"}));
    EXPECT_FALSE(is_set17_playable_hero_key("TFT16_Jhin", 4, {"狙神"}));
}

// Random pasted text never crashes or hangs; every failure is one of the documented messages.
TEST(LineupCode, RandomInputGivesResultOrKnownMessage) {
    const QStringList messages = {"暂不支持这个阵容码格式", "阵容码格式不完整", "无法识别英雄编码：",
                                  "阵容码里没有可导入的英雄"};
    const QString alphabet = QStringLiteral("0123456789abcdefABCDEF%TFTSet17 \n\u3000【阵容码】xyz");
    // The fixed seed makes every run draw the same 3000 inputs.
    std::mt19937 random(20261215);
    for (int round = 0; round < 3000; ++round) {
        // Every third round starts from a valid code, so the insertions produce near-misses. The
        // other rounds build text from nothing.
        QString text = round % 3 == 0 ? JHIN_JINX : QString();
        const int length = int(random() % 60);
        for (int i = 0; i < length; ++i) {
            // The range includes text.size(), so a character can also be appended at the end.
            const int at = int(random() % (text.size() + 1));
            text.insert(at, alphabet[int(random() % alphabet.size())]);
        }
        for (bool pasted : {true, false}) {
            try {
                const QStringList heroes = pasted ? decode_lineup_code(text) : decode_set17_team_planner_code(text);
                // A successful decode never returns an empty list or more than ten heroes.
                EXPECT_FALSE(heroes.isEmpty());
                EXPECT_LE(heroes.size(), 10);
            } catch (const LineupCodeError &error) {
                bool known = false;
                // startsWith is needed because the unknown-code message ends with the offending
                // chunk.
                for (const QString &m : messages) known |= error.text().startsWith(m);
                EXPECT_TRUE(known) << error.text().toStdString();
            }
        }
    }
}
