#include <cmath>
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "velkor/platform/ctc_decoder.h"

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
        float rare;            // probability of 烬 at the character step (烛 gets 0.6 − rare)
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
        m.values[0] = 1.0f;                               // blank
        m.values[7 + 1] = 0.6f - c.rare, m.values[7 + 2] = c.rare, m.values[7 + 0] = 0.4f;
        m.values[14] = 1.0f;                              // blank
        const TextLine line = decoder.decode(m.view(), decoder.spell(c.words, 7), 4.0);
        EXPECT_EQ(line.text, c.expected) << c.what;
        if (line.text == "烬") {
            EXPECT_NEAR(line.confidence, c.rare, 1e-6) << c.what;
        }
    }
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
