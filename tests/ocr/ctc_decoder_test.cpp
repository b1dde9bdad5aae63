#include <cmath>
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "velkor/platform/recognition/ctc_decoder.h"

using namespace velkor;

namespace {

// Rows of class probabilities, each row normalised.
struct Matrix {
    std::int64_t classes;
    std::vector<float> values;
    std::int64_t steps() const { return std::int64_t(values.size()) / classes; }
    CtcSteps view() const { return {values.data(), steps(), classes}; }
};

Matrix random_matrix(std::int64_t steps, std::int64_t classes, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.01f, 1.0f);
    Matrix m{classes, std::vector<float>(std::size_t(steps * classes))};
    for (std::int64_t t = 0; t < steps; ++t) {
        float sum = 0;
        for (std::int64_t c = 0; c < classes; ++c) sum += m.values[std::size_t(t * classes + c)] = u(rng);
        for (std::int64_t c = 0; c < classes; ++c) m.values[std::size_t(t * classes + c)] /= sum;
    }
    return m;
}

// Sums the probability of every path of classes that collapses to `labels`.
double brute_force_likelihood(const Matrix &m, const std::vector<int> &labels) {
    double total = 0.0;
    std::vector<int> path(std::size_t(m.steps()));
    std::function<void(std::int64_t, double)> walk = [&](std::int64_t t, double p) {
        if (t == m.steps()) {
            std::vector<int> collapsed;
            int previous = -1;
            for (int c : path) {
                if (c != 0 && c != previous) collapsed.push_back(c);
                previous = c;
            }
            if (collapsed == labels) total += p;
            return;
        }
        for (int c = 0; c < m.classes; ++c) {
            path[std::size_t(t)] = c;
            walk(t + 1, p * m.view().row(t)[c]);
        }
    };
    walk(0, 1.0);
    return total;
}

// The substring likelihood by its definition: every part of the steps that starts and ends on a
// character, every class path over it that collapses to `labels`, the steps outside the part
// weighed by `free_weight`.
double brute_force_substring_likelihood(const Matrix &m, const std::vector<int> &labels,
                                        const std::vector<double> &free_weight) {
    double total = 0.0;
    const std::int64_t T = m.steps();
    for (std::int64_t a = 0; a < T; ++a)
        for (std::int64_t b = a; b < T; ++b) {
            double outside = 1.0;
            for (std::int64_t t = 0; t < T; ++t)
                if (t < a || t > b) outside *= free_weight[std::size_t(t)];
            std::vector<int> path(std::size_t(b - a + 1));
            std::function<void(std::int64_t, double)> walk = [&](std::int64_t t, double p) {
                if (t > b) {
                    if (path.front() == 0 || path.back() == 0) return;
                    std::vector<int> collapsed;
                    int previous = -1;
                    for (int c : path) {
                        if (c != 0 && c != previous) collapsed.push_back(c);
                        previous = c;
                    }
                    if (collapsed == labels) total += outside * p;
                    return;
                }
                for (int c = 0; c < m.classes; ++c) {
                    path[std::size_t(t - a)] = c;
                    walk(t + 1, p * m.view().row(t)[c]);
                }
            };
            walk(a, 1.0);
        }
    return total;
}

// One step per entry: the named class gets `p`, the blank the rest.
Matrix peaks(std::int64_t classes, const std::vector<std::pair<int, float>> &steps) {
    Matrix m{classes, std::vector<float>(std::size_t(std::int64_t(steps.size()) * classes), 0.0f)};
    for (std::size_t t = 0; t < steps.size(); ++t) {
        float *row = m.values.data() + t * std::size_t(classes);
        row[steps[t].first] += steps[t].second;
        row[0] += 1.0f - steps[t].second;
    }
    return m;
}

}  // namespace

TEST(CtcLikelihood, EqualsTheSumOverAllAlignments) {
    const Matrix m = random_matrix(5, 4, 7);
    const std::vector<std::vector<int>> cases = {{1}, {1, 2}, {2, 2}, {1, 2, 3}, {3, 3, 3}, {1, 1, 2}};
    for (const auto &labels : cases) {
        const double expected = std::log(brute_force_likelihood(m, labels));
        EXPECT_NEAR(ctc_log_likelihood(m.view(), labels), expected, 1e-9) << labels.size();
    }
    // Five steps cannot spell four equal labels: they need three blanks between them.
    EXPECT_EQ(ctc_log_likelihood(m.view(), {1, 1, 1, 1}), -INFINITY);
    EXPECT_EQ(ctc_log_likelihood(CtcSteps{m.values.data(), 0, 4}, {1}), -INFINITY);
}

TEST(CtcLikelihood, PartOfTheLineEqualsTheSumOverAllPartsAndAlignments) {
    const Matrix m = random_matrix(6, 4, 11);
    std::vector<double> best(6), uneven(6);
    for (std::int64_t t = 0; t < 6; ++t) {
        const float *row = m.view().row(t);
        best[std::size_t(t)] = *std::max_element(row, row + 4);
        uneven[std::size_t(t)] = 0.1 + 0.15 * double(t);
    }
    const std::vector<std::vector<int>> cases = {{1}, {3}, {1, 2}, {2, 2}, {1, 2, 3}, {3, 3, 3}, {2, 1, 2}};
    for (const auto *weights : {&best, &uneven})
        for (const auto &labels : cases) {
            const double expected = std::log(brute_force_substring_likelihood(m, labels, *weights));
            EXPECT_NEAR(ctc_substring_log_likelihood(m.view(), labels, *weights), expected, 1e-9) << labels.size();
        }
    // Six steps hold at most three equal labels with blanks between them; nothing spells nothing.
    EXPECT_EQ(ctc_substring_log_likelihood(m.view(), {1, 1, 1, 1}, best), -INFINITY);
    EXPECT_EQ(ctc_substring_log_likelihood(m.view(), {}, best), -INFINITY);
    // A long output of small probabilities stays finite.
    const Matrix wide = random_matrix(400, 30, 5);
    EXPECT_TRUE(std::isfinite(ctc_substring_log_likelihood(wide.view(), {4, 5}, std::vector<double>(400, 0.2))));
}

TEST(CtcLikelihood, StaysFiniteOverLongOutputs) {
    // 400 steps of small probabilities would underflow without rescaling.
    const Matrix m = random_matrix(400, 30, 3);
    const double value = ctc_log_likelihood(m.view(), {4, 5, 6});
    EXPECT_TRUE(std::isfinite(value));
    EXPECT_LT(value, 0.0);
}

TEST(CtcDecoder, GreedyReadingMergesRepeatsAndDropsBlanks) {
    const CtcDecoder decoder({"烛", "烬", "娜", "·", "易"});
    // 烛 烛 _ 娜 _ 娜: repeats merge, a blank between equal classes keeps both.
    const Matrix m = peaks(7, {{1, 0.9f}, {1, 0.9f}, {0, 1.0f}, {3, 0.8f}, {0, 1.0f}, {3, 0.7f}});
    const TextLine line = decoder.decode(m.view(), {}, 4.0);
    EXPECT_EQ(line.text, "烛娜娜");
    EXPECT_NEAR(line.confidence, (0.9 + 0.8 + 0.7) / 3, 1e-6);
    // The class after the last character is a space, trimmed at the ends.
    EXPECT_EQ(decoder.decode(peaks(7, {{6, 0.9f}, {5, 0.9f}, {6, 0.9f}}).view(), {}, 4.0).text, "易");
}

TEST(CtcDecoder, ExpectedWordWithinTheMarginReplacesTheGreedyReading) {
    const CtcDecoder decoder({"烛", "烬", "娜", "·", "易"});
    struct Case {
        const char *what;
        float rare;  // probability of 烬 at the character step (烛 gets 0.6 − rare)
        std::vector<std::string> words;
        const char *expected;
    };
    const std::vector<Case> cases = {
        {"close enough: log(0.6/0.05) ≈ 2.5 < 4", 0.05f, {"烬", "易"}, "烬"},
        {"too unlikely: log(0.59/0.001) ≈ 6.4 > 4", 0.001f, {"烬", "易"}, "烛"},
        {"no expected words", 0.05f, {}, "烛"},
        {"no expected word is close", 0.05f, {"易"}, "烛"},
    };
    for (const Case &c : cases) {
        Matrix m{7, std::vector<float>(3 * 7, 0.0f)};
        m.values[0] = 1.0f;  // blank
        m.values[7 + 1] = 0.6f - c.rare, m.values[7 + 2] = c.rare, m.values[7 + 0] = 0.4f;
        m.values[14] = 1.0f;  // blank
        const TextLine line = decoder.decode(m.view(), decoder.spell(c.words, 7), 4.0);
        EXPECT_EQ(line.text, c.expected) << c.what;
        if (line.text == "烬") {
            EXPECT_NEAR(line.confidence, c.rare, 1e-6) << c.what;
        }
    }
}

// A line of characters, each on one step between blank steps: the character's class gets 0.98
// (or, for a look-alike, 0.6 with the given share going to a second class), the blank the rest.
Matrix spelled_line(std::int64_t classes, const std::vector<int> &characters, int rare_class = 0, float rare = 0.0f) {
    Matrix m{classes, std::vector<float>(std::size_t(classes) * (characters.size() * 2 + 1), 0.0f)};
    m.values[0] = 1.0f;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        float *row = m.values.data() + (2 * i + 1) * std::size_t(classes);
        if (rare_class && characters[i] < 0) {
            row[-characters[i]] = 0.6f - rare, row[rare_class] = rare, row[0] = 0.4f;
        } else {
            row[characters[i]] = 0.98f, row[0] = 0.02f;
        }
        row[classes] = 1.0f;  // the blank step after it
    }
    return m;
}

TEST(CtcDecoder, SpotsAnExpectedWordInsideALongerLine) {
    //                              1     2     3     4     5     6     7     8     9     10    11    12
    const CtcDecoder decoder({"波", "比", "頭", "●", "5", "烬", "烛", "重", "装", "A", "：", "卡"});
    const std::int64_t classes = 14;
    const std::vector<std::string> names = {"卡莎", "波比", "烬"};
    struct Case {
        const char *what;
        std::vector<int> characters;  // a negative entry: 烛 holding 0.6 minus `rare`, 烬 `rare`
        float rare;
        const char *expected;
    };
    const std::vector<Case> cases = {
        {"a name before a coin and its cost", {1, 2, 3, 4, 5}, 0, "波比"},
        {"a name after other characters", {8, 9, 1, 2}, 0, "波比"},
        {"a lone character before a coin and a cost", {6, 4, 5}, 0, "烬"},
        {"a lone character after a cost and a colon", {5, 11, 6}, 0, "烬"},
        {"a rare look-alike beside the cost, within the margin", {-7, 4, 5}, 0.05f, "烬"},
        {"a look-alike far beyond the margin", {-7, 4, 5}, 0.001f, "烛●5"},
        {"a one-character name inside other Chinese characters", {8, 6, 9}, 0, "重烬装"},
        {"a one-character name after a Chinese character and before a cost", {8, 6, 4, 5}, 0, "重烬●5"},
        {"a one-character name beside a Latin letter", {10, 6, 10}, 0, "A烬A"},
        {"a name with other characters between its own", {1, 8, 9, 2, 4, 5}, 0, "波重装比●5"},
        {"no part of the line is a name", {8, 9, 4, 5}, 0, "重装●5"},
    };
    for (const Case &c : cases) {
        const Matrix m = spelled_line(classes, c.characters, 6, c.rare);
        const TextLine line = decoder.decode(m.view(), decoder.spell(names, classes), 4.0);
        EXPECT_EQ(line.text, c.expected) << c.what;
        EXPECT_GT(line.confidence, 0.0) << c.what;
        EXPECT_LE(line.confidence, 1.0) << c.what;
    }
    // The whole-line case still decides first: a name alone is read as itself.
    EXPECT_EQ(decoder.decode(spelled_line(classes, {6}).view(), decoder.spell(names, classes), 4.0).text, "烬");
}

// Each entry is one character step (its classes and their probabilities, the blank the rest)
// followed by a blank step.
Matrix stepped_line(std::int64_t classes, const std::vector<std::vector<std::pair<int, float>>> &steps) {
    Matrix m{classes, std::vector<float>(std::size_t(classes) * (steps.size() * 2 + 1), 0.0f)};
    m.values[0] = 1.0f;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        float *row = m.values.data() + (2 * i + 1) * std::size_t(classes);
        float rest = 1.0f;
        for (const auto &[c, p] : steps[i]) row[c] += p, rest -= p;
        row[0] += rest;
        row[classes] = 1.0f;
    }
    return m;
}

TEST(CtcDecoder, ReadingsBesideAndAgainstExpectedWords) {
    //                               1     2    3    4     5     6     7     8    9     10    11    12    13    14
    const CtcDecoder decoder({"霞", "S", "5", "娑", "娜", "安", "黛", "3", "崔", "斯", "特", "拉", "亚", "祖"});
    const std::int64_t classes = 16;
    struct Case {
        const char *what;
        std::vector<std::string> words;
        std::vector<std::vector<std::pair<int, float>>> steps;
        const char *expected;
    };
    const std::vector<Case> cases = {
        {"a lone name beside a coin half read as a letter",
         {"霞"},
         {{{1, 0.98f}}, {{2, 0.6f}, {3, 0.35f}}, {{3, 0.98f}}},
         "霞"},
        {"a lone name beside a sure letter", {"霞"}, {{{1, 0.98f}}, {{2, 0.98f}}, {{3, 0.98f}}}, "霞S5"},
        {"a misread name that reads like a longer name's tail",
         {"娑娜", "黛安娜"},
         {{{6, 0.9f}, {4, 0.001f}}, {{5, 0.98f}}, {{8, 0.98f}}},
         ""},
        {"a misread name that shares as much with the name the output holds",
         {"崔斯特", "拉亚斯特"},
         {{{14, 0.9f}, {9, 0.001f}}, {{10, 0.98f}}, {{11, 0.98f}}},
         "祖斯特"},
    };
    for (const Case &c : cases) {
        const TextLine line =
            decoder.decode(stepped_line(classes, c.steps).view(), decoder.spell(c.words, classes), 4.0);
        EXPECT_EQ(line.text, c.expected) << c.what;
    }
}

TEST(CtcDecoder, ScriptLettersAreToldApartFromSigns) {
    for (const char32_t letter : {U'烬', U'a', U'Z', U'é', U'ア', U'한', U'〇', U'Ａ'})
        EXPECT_TRUE(is_script_letter(letter)) << int(letter);
    for (const char32_t sign : {U'5', U'●', U'：', U'·', U'¥', U'①', U'】', U'５', U'→', U' ', U'Ⅱ'})
        EXPECT_FALSE(is_script_letter(sign)) << int(sign);
}

// A picture the model reads as nothing may still be a name (a faint lone character), but a long
// line of uncertain steps must not become a name that it hardly holds.
TEST(CtcDecoder, AWordIsReadFromABlankReadingOnlyWhenTheOutputHoldsIt) {
    const CtcDecoder decoder({"烛", "烬", "娜", "·", "易"});
    auto uncertain = [](std::int64_t steps, float word) {
        Matrix m{7, std::vector<float>(std::size_t(steps) * 7, 0.0f)};
        for (std::int64_t t = 0; t < steps; ++t) {
            float *row = m.values.data() + t * 7;
            row[0] = 0.5f, row[5] = word, row[1] = 0.5f - word;  // blank first, so the greedy reading is empty
        }
        return m;
    };
    const auto words = decoder.spell({"易"}, 7);
    const Matrix faint = uncertain(3, 0.3f);
    EXPECT_EQ(decoder.decode(faint.view(), {}, 4.0).text, "");
    EXPECT_EQ(decoder.decode(faint.view(), words, 4.0).text, "易");
    EXPECT_EQ(decoder.decode(faint.view(), words, 4.0, false).text, "");  // when blank readings may not become words
    // Within the margin of the weak greedy path (one step at 0.01 against 0.5), yet about e^-15.
    const Matrix noise = uncertain(20, 0.01f);
    EXPECT_GT(ctc_log_likelihood(noise.view(), words[0].labels), 20 * std::log(0.5) - 4.0);
    EXPECT_EQ(decoder.decode(noise.view(), words, 4.0).text, "");
}

TEST(CtcDecoder, WordsSkipCharactersTheModelCannotWrite) {
    const CtcDecoder decoder({"烛", "烬", "娜"});
    EXPECT_EQ(decoder.word_labels("烬·娜", 5), (std::vector<int>{2, 3}));
    EXPECT_TRUE(decoder.word_labels("·", 5).empty());
    // A word of characters the model lacks is never offered; the greedy text stays.
    const auto spelled = decoder.spell({"·", "烬"}, 5);
    ASSERT_EQ(spelled.size(), 1u);
    EXPECT_EQ(spelled[0].text, "烬");
    const Matrix m = peaks(5, {{1, 0.9f}});
    EXPECT_EQ(decoder.decode(m.view(), decoder.spell({"·"}, 5), 4.0).text, "烛");
}

// The lexicon prior spells a line the model reads as no name as the name the output clearly
// favours, and leaves every line where that is not clear (or another name's letter was read).
TEST(CtcDecoder, LexiconPriorChoosesOnlyAClearlyFavouredName) {
    //                               1     2     3     4     5     6     7     8     9     10    11    12    13    14    15    16
    const CtcDecoder decoder(
        {"爆", "烬", "易", "慎", "维", "迦", "训", "克", "托", "卡", "莎", "尔", "玛", "雷", "霞", "塞"});
    const std::int64_t classes = 17;
    const std::vector<std::string> names = {"烬", "易", "慎", "维迦", "维克托", "卡莎", "卡尔玛", "霞", "雷克塞"};
    const LexiconPrior prior{true, 6.5, 14.0};
    struct Case {
        const char *what;
        std::vector<std::vector<std::pair<int, float>>> steps;
        const char *expected;
    };
    const std::vector<Case> cases = {
        {"a clear name", {{{2, 0.98f}}}, "烬"},
        // 烬 at e^-6.2 is beyond the expected-word margin of 4, but e^7.6 above 易.
        {"a rare character read as a look-alike", {{{1, 0.9f}, {2, 0.002f}, {3, 1e-6f}}}, "烬"},
        {"a name with one weak character", {{{5, 0.98f}}, {{7, 0.9f}, {6, 0.002f}}}, "维迦"},
        {"two names too close to call", {{{1, 0.9f}, {2, 0.002f}, {3, 0.001f}}}, "爆"},
        {"the favoured name far below the reading", {{{1, 0.98f}, {2, 1e-8f}}}, "爆"},
        {"a fragment of a longer name", {{{10, 0.98f}}, {{11, 0.002f}}}, "卡"},
        {"a letter of another name read surely", {{{14, 0.9f}, {15, 0.002f}}}, "雷"},
        {"more writing than the name", {{{1, 0.9f}, {2, 0.002f}}, {{7, 0.98f}}, {{9, 0.98f}}}, "爆训托"},
        {"an empty line", {{{0, 1.0f}}, {{0, 1.0f}}}, ""},
    };
    for (const Case &c : cases) {
        const Matrix m = stepped_line(classes, c.steps);
        const TextLine line = decoder.decode(m.view(), decoder.spell(names, classes), 4.0, true, prior);
        EXPECT_EQ(line.text, c.expected) << c.what;
        const TextLine free = decoder.decode(m.view(), decoder.spell(names, classes), 4.0, true);
        if (line.text != free.text) {
            // A chosen name keeps the model's own reading beside it.
            EXPECT_EQ(line.free_text, free.text) << c.what;
            EXPECT_GT(line.confidence, 0.0) << c.what;
        } else {
            EXPECT_EQ(line.free_text, "") << c.what;
        }
    }
}
