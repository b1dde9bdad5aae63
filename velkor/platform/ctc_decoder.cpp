/*
 * Decodes the per-step class probabilities of a CTC text recogniser into a line of text. Class 0
 * is the blank and class i + 1 is characters_[i]; the constructor maps single code points back to
 * these classes so that word_labels and spell can turn expected words into label sequences. decode
 * first takes the greedy best-class reading. It then scores each expected word by its full
 * likelihood through ctc_log_likelihood, and returns the most likely word instead when it comes
 * within the margin of the greedy path.
 */
#include "velkor/platform/ctc_decoder.h"

#include <algorithm>
#include <cmath>

#include "velkor/platform/utf8.h"

namespace velkor {

// The forward algorithm over the labels with blanks between and around them, rescaled at every
// step instead of working in logs (no exp or log in the inner loop).
double ctc_log_likelihood(const CtcSteps &output, const std::vector<int> &labels) {
    if (output.steps <= 0) return -INFINITY;
    // One state for a blank before, between and after every label: labels {5, 7} give blank, 5,
    // blank, 7, blank, so S = 5; label_at gives the label for odd s and blank 0 for even s.
    const std::size_t S = labels.size() * 2 + 1;
    auto label_at = [&](std::size_t s) { return s % 2 ? labels[s / 2] : 0; };
    std::vector<double> alpha(S, 0.0), next(S, 0.0);
    double log_scale = 0.0;
    for (std::int64_t t = 0; t < output.steps; ++t) {
        const float *p = output.row(t);
        double total = 0.0;
        for (std::size_t s = 0; s < S; ++s) {
            double a;
            if (t == 0) {
                // At the first step a path may only start on the leading blank or on the first
                // label.
                a = s < 2 ? 1.0 : 0.0;
            } else {
                a = alpha[s];
                if (s >= 1) a += alpha[s - 1];
                // Skipping the blank between two labels is allowed only when they differ; repeated
                // labels such as 7, 7 need a blank between them, or they would collapse into one.
                if (s >= 2 && label_at(s) != 0 && label_at(s) != label_at(s - 2)) a += alpha[s - 2];
            }
            next[s] = a * double(p[label_at(s)]);
            total += next[s];
        }
        // A zero total means no path reaches any state, so the word cannot be spelled by this
        // output.
        if (total <= 0.0) return -INFINITY;
        for (double &v : next) v /= total;
        // Dividing by the total keeps alpha from underflowing over long outputs; the summed logs
        // of the totals restore the true scale at the end.
        log_scale += std::log(total);
        alpha.swap(next);
    }
    // A path may end on the last label or on the trailing blank; with no labels S is 1, and only
    // the single blank state counts.
    const double end = alpha[S - 1] + (S > 1 ? alpha[S - 2] : 0.0);
    return end > 0.0 ? std::log(end) + log_scale : -INFINITY;
}

CtcDecoder::CtcDecoder(std::vector<std::string> characters) : characters_(std::move(characters)) {
    for (std::size_t i = 0; i < characters_.size(); ++i) {
        const std::u32string code = platform::code_points_of_utf8(characters_[i]);
        // A character spanning several code points gets no class here, so word_labels drops it
        // from any word containing it.
        if (code.size() == 1) class_of_.emplace(code[0], int(i) + 1);
    }
}

// The confidence is the mean probability of the kept characters; `best_path` receives the
// log-probability of the path of best classes.
TextLine CtcDecoder::decode_greedy(const CtcSteps &output, double &best_path) const {
    std::string text;
    double sum = 0.0;
    int kept = 0;
    std::int64_t previous = -1;
    best_path = 0.0;
    for (std::int64_t t = 0; t < output.steps; ++t) {
        const float *p = output.row(t);
        // A best class equal to the previous step's is counted once; a blank between two equal
        // classes lets the second count again.
        const std::int64_t best = std::max_element(p, p + output.classes) - p;
        best_path += std::log(std::max(p[best], 1e-30f));
        if (best != 0 && best != previous) {
            // A class beyond the character list is read as a space.
            if (best <= std::int64_t(characters_.size())) text += characters_[std::size_t(best - 1)];
            else text += ' ';
            sum += p[best];
            ++kept;
        }
        previous = best;
    }
    return {platform::trimmed_utf8(text), kept ? sum / kept : 0.0};
}

std::vector<int> CtcDecoder::word_labels(const std::string &word, std::int64_t classes) const {
    std::vector<int> labels;
    // A model with two classes beyond the characters (blank and space) has the space as its last
    // class.
    const bool has_space = classes == std::int64_t(characters_.size()) + 2;
    for (const char32_t code : platform::code_points_of_utf8(word)) {
        if (auto it = class_of_.find(code); it != class_of_.end() && it->second < classes) labels.push_back(it->second);
        else if (has_space && code == U' ') labels.push_back(int(classes - 1));
    }
    return labels;
}

std::vector<SpelledWord> CtcDecoder::spell(const std::vector<std::string> &words, std::int64_t classes) const {
    std::vector<SpelledWord> spelled;
    spelled.reserve(words.size());
    for (const std::string &word : words)
        if (std::vector<int> labels = word_labels(word, classes); !labels.empty()) spelled.push_back({word, std::move(labels)});
    return spelled;
}

TextLine CtcDecoder::decode(const CtcSteps &output, const std::vector<SpelledWord> &expected_words,
                                  double expected_word_margin) const {
    double best_path = 0.0;
    TextLine line = decode_greedy(output, best_path);
    const SpelledWord *chosen = nullptr;
    double chosen_likelihood = -INFINITY;
    for (const SpelledWord &word : expected_words) {
        // A word needs at least one step per label; one whose repeats need more steps gets
        // -INFINITY from the likelihood.
        if (std::int64_t(word.labels.size()) > output.steps) continue;
        const double likelihood = ctc_log_likelihood(output, word.labels);
        if (likelihood > chosen_likelihood) chosen = &word, chosen_likelihood = likelihood;
    }
    // The word wins only within the margin of the greedy path: with best_path -3.0 and a margin of
    // 2.0, a word at -4.5 is taken and one at -5.5 is not.
    if (!chosen || chosen_likelihood < best_path - expected_word_margin || chosen->text == line.text) return line;
    // The word's probability per character is the confidence of the reading.
    return {chosen->text, std::min(1.0, std::exp(chosen_likelihood / double(chosen->labels.size())))};
}

}  // namespace velkor
