#include "velkor/platform/recognition/ctc_decoder.h"

#include <algorithm>
#include <cmath>

#include "velkor/platform/utf8.h"

namespace velkor {

namespace {

// The least probability per character (natural log) at which a word stands for a whole line.
constexpr double MIN_WORD_LOG_PROBABILITY = -8.0;

// The length of the longest common subsequence of two short texts.
std::size_t common_characters_in_order(const std::u32string &a, const std::u32string &b) {
    std::vector<std::size_t> previous(b.size() + 1, 0), current(b.size() + 1, 0);
    for (const char32_t x : a) {
        for (std::size_t j = 0; j < b.size(); ++j)
            current[j + 1] = x == b[j] ? previous[j] + 1 : std::max(previous[j + 1], current[j]);
        std::swap(previous, current);
    }
    return previous[b.size()];
}

}  // namespace

// The forward algorithm over the labels with blanks between and around them, rescaled at every
// step instead of working in logs (no exp or log in the inner loop).
double ctc_log_likelihood(const CtcSteps &output, const std::vector<int> &labels) {
    if (output.steps <= 0) return -INFINITY;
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
                a = s < 2 ? 1.0 : 0.0;
            } else {
                a = alpha[s];
                if (s >= 1) a += alpha[s - 1];
                if (s >= 2 && label_at(s) != 0 && label_at(s) != label_at(s - 2)) a += alpha[s - 2];
            }
            next[s] = a * double(p[label_at(s)]);
            total += next[s];
        }
        if (total <= 0.0) return -INFINITY;
        for (double &v : next) v /= total;
        log_scale += std::log(total);
        alpha.swap(next);
    }
    const double end = alpha[S - 1] + (S > 1 ? alpha[S - 2] : 0.0);
    return end > 0.0 ? std::log(end) + log_scale : -INFINITY;
}

// States: the free prefix, the labels with blanks only between them (2n − 1), the free suffix;
// rescaled at every step like the whole-line forward.
double ctc_substring_log_likelihood(const CtcSteps &output, const std::vector<int> &labels,
                                    const std::vector<double> &free_weight) {
    if (output.steps <= 0 || labels.empty() || std::int64_t(free_weight.size()) < output.steps) return -INFINITY;
    const std::size_t inner = labels.size() * 2 - 1, S = inner + 2, suffix = S - 1;
    auto label_at = [&](std::size_t s) { return s % 2 ? labels[s / 2] : 0; };  // s counts from 1
    std::vector<double> alpha(S, 0.0), next(S, 0.0);
    double log_scale = 0.0;
    for (std::int64_t t = 0; t < output.steps; ++t) {
        const float *p = output.row(t);
        const double free = free_weight[std::size_t(t)];
        if (t == 0) {
            next[0] = free;
            next[1] = p[labels[0]];
        } else {
            next[0] = alpha[0] * free;
            for (std::size_t s = 1; s <= inner; ++s) {
                double a = alpha[s] + alpha[s - 1];  // from s − 1: the previous state, or the prefix for s = 1
                if (s >= 3 && label_at(s) != 0 && label_at(s) != label_at(s - 2)) a += alpha[s - 2];
                next[s] = a * double(p[label_at(s)]);
            }
            next[suffix] = (alpha[suffix] + alpha[inner]) * free;
        }
        double total = 0.0;
        for (double v : next) total += v;
        if (total <= 0.0) return -INFINITY;
        for (double &v : next) v /= total;
        log_scale += std::log(total);
        alpha.swap(next);
    }
    const double end = alpha[inner] + alpha[suffix];
    return end > 0.0 ? std::log(end) + log_scale : -INFINITY;
}

// Digits, punctuation and symbols sit in these blocks; every other character above ASCII counts
// as a letter (Chinese characters, kana, hangul, Latin letters with accents …).
bool is_script_letter(char32_t c) {
    if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
    struct Range {
        char32_t first, last;
    };
    static constexpr Range not_letters[] = {
        {0x0080, 0x00BF}, {0x00D7, 0x00D7}, {0x00F7, 0x00F7}, {0x02B9, 0x02FF},  // Latin-1 signs, modifier marks
        {0x2000, 0x2BFF},  // punctuation, arrows, maths, shapes …
        {0x3000, 0x3004}, {0x3008, 0x3020}, {0x3030, 0x3030}, {0x303D, 0x303F},  // CJK punctuation and brackets
        {0x3200, 0x33FF},                                                        // enclosed and squared signs
        {0xFE30, 0xFE6F},                                                        // vertical and small forms
        {0xFF01, 0xFF20}, {0xFF3B, 0xFF40}, {0xFF5B, 0xFF65}, {0xFFE0, 0xFFEE},  // full-width signs and digits
    };
    for (const Range &r : not_letters)
        if (c >= r.first && c <= r.last) return false;
    return true;
}

CtcDecoder::CtcDecoder(std::vector<std::string> characters) : characters_(std::move(characters)) {
    letter_class_.assign(characters_.size() + 1, false);  // the blank and any class beyond (a space) are not letters
    for (std::size_t i = 0; i < characters_.size(); ++i) {
        const std::u32string code = platform::code_points_of_utf8(characters_[i]);
        if (code.size() == 1) class_of_.emplace(code[0], int(i) + 1);
        letter_class_[i + 1] = code.size() != 1 || is_script_letter(code[0]);
        if (!letter_class_[i + 1]) sign_classes_.push_back(int(i) + 1);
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
        const std::int64_t best = std::max_element(p, p + output.classes) - p;
        best_path += std::log(std::max(p[best], 1e-30f));
        if (best != 0 && best != previous) {
            if (best <= std::int64_t(characters_.size()))
                text += characters_[std::size_t(best - 1)];
            else
                text += ' ';
            sum += p[best];
            ++kept;
        }
        previous = best;
    }
    return {platform::trimmed_utf8(text), kept ? sum / kept : 0.0, {}, true};
}

std::vector<int> CtcDecoder::word_labels(const std::string &word, std::int64_t classes) const {
    std::vector<int> labels;
    const bool has_space = classes == std::int64_t(characters_.size()) + 2;
    for (const char32_t code : platform::code_points_of_utf8(word)) {
        if (auto it = class_of_.find(code); it != class_of_.end() && it->second < classes)
            labels.push_back(it->second);
        else if (has_space && code == U' ')
            labels.push_back(int(classes - 1));
    }
    return labels;
}

std::vector<SpelledWord> CtcDecoder::spell(const std::vector<std::string> &words, std::int64_t classes) const {
    std::vector<SpelledWord> spelled;
    spelled.reserve(words.size());
    for (const std::string &word : words)
        if (std::vector<int> labels = word_labels(word, classes); !labels.empty())
            spelled.push_back({word, std::move(labels)});
    return spelled;
}

TextLine CtcDecoder::decode(const CtcSteps &output, const std::vector<SpelledWord> &expected_words,
                            double expected_word_margin, bool words_from_blank_readings,
                            const LexiconPrior &prior) const {
    double best_path = 0.0;
    TextLine line = decode_greedy(output, best_path);
    if (line.text.empty() && !words_from_blank_readings) return line;
    const SpelledWord *chosen = nullptr;
    double chosen_likelihood = -INFINITY;
    std::vector<double> likelihoods(expected_words.size(), -INFINITY);
    for (std::size_t i = 0; i < expected_words.size(); ++i) {
        const SpelledWord &word = expected_words[i];
        if (std::int64_t(word.labels.size()) > output.steps) continue;
        likelihoods[i] = ctc_log_likelihood(output, word.labels);
        if (likelihoods[i] > chosen_likelihood) chosen = &word, chosen_likelihood = likelihoods[i];
    }
    // A line the model is unsure of everywhere (faint noise, dim art) has a weak greedy path,
    // and a word can come within the margin of it although the output hardly holds the word;
    // such a word is not read. Words rescued this way on the generated sets lay above e^-6 per
    // character, the noise and art that came within the margin below e^-17.
    if (chosen && chosen_likelihood >= best_path - expected_word_margin &&
        chosen_likelihood >= MIN_WORD_LOG_PROBABILITY * double(chosen->labels.size())) {
        if (chosen->text == line.text) return line;
        // The word's probability per character is the confidence of the reading.
        return {chosen->text, std::min(1.0, std::exp(chosen_likelihood / double(chosen->labels.size())))};
    }
    // A part of a line needs a line that reads as something: on a line read as nothing the
    // whole-line case above has decided.
    if (line.text.empty()) return line;
    const std::vector<double> spotted = spot_likelihoods(output, expected_words);
    const std::size_t best = std::size_t(std::max_element(spotted.begin(), spotted.end()) - spotted.begin());
    if (best < spotted.size() && spotted[best] >= best_path - expected_word_margin) {
        // Against the greedy path the rest of the line cancels out, so this is the word's support
        // per character relative to the model's own reading of its part.
        const SpelledWord &word = expected_words[best];
        const double per_character = (spotted[best] - best_path) / double(word.labels.size());
        return {word.text, std::min(1.0, std::exp(per_character))};
    }
    if (prior.enabled)
        if (const SpelledWord *word = prior_choice(expected_words, likelihoods, line.text, best_path, prior)) {
            const double likelihood = likelihoods[std::size_t(word - expected_words.data())];
            return {word->text, std::min(1.0, std::exp(likelihood / double(word->labels.size()))), line.text};
        }
    // A reading that shares more characters (two or more) with one word than with the word the
    // output holds best is a misreading of the latter ("安娜" of a blurred 娑娜 beside its cost,
    // which reads like 黛安娜): it says nothing sure, so nothing is read.
    const std::u32string reading = platform::code_points_of_utf8(line.text);
    std::vector<std::size_t> shared(expected_words.size());
    for (std::size_t i = 0; i < expected_words.size(); ++i)
        shared[i] = common_characters_in_order(reading, platform::code_points_of_utf8(expected_words[i].text));
    const std::size_t held = best < shared.size() ? shared[best] : 0;
    for (std::size_t i = 0; i < shared.size(); ++i)
        if (shared[i] >= 2 && shared[i] > held) return {};
    return line;
}

const SpelledWord *CtcDecoder::prior_choice(const std::vector<SpelledWord> &expected_words,
                                            const std::vector<double> &likelihoods, const std::string &reading,
                                            double best_path, const LexiconPrior &prior) const {
    std::size_t best = expected_words.size();
    double runner_up = -INFINITY;
    for (std::size_t i = 0; i < expected_words.size(); ++i) {
        if (expected_words[i].text == reading) return nullptr;  // the reading is a word of its own
        if (best == expected_words.size() || likelihoods[i] > likelihoods[best]) {
            if (best < expected_words.size()) runner_up = std::max(runner_up, likelihoods[best]);
            best = i;
        } else {
            runner_up = std::max(runner_up, likelihoods[i]);
        }
    }
    if (best == expected_words.size() || !std::isfinite(likelihoods[best])) return nullptr;
    const double likelihood = likelihoods[best];
    if (likelihood < best_path - prior.reading_margin || likelihood - runner_up < prior.runner_up_margin)
        return nullptr;
    const SpelledWord &word = expected_words[best];
    const std::u32string name = platform::code_points_of_utf8(word.text);
    std::size_t letters = 0;
    for (const char32_t c : platform::code_points_of_utf8(reading)) {
        if (!is_script_letter(c)) continue;
        ++letters;
        if (name.find(c) != std::u32string::npos) continue;
        // A letter the chosen word lacks but another word has is evidence of that other word.
        for (const SpelledWord &other : expected_words)
            if (&other != &word && platform::code_points_of_utf8(other.text).find(c) != std::u32string::npos)
                return nullptr;
    }
    // As many letters as the word, or one more (the coin beside a cost read as 一): fewer is a
    // fragment, more is other writing.
    if (letters < word.labels.size() || letters > word.labels.size() + 1) return nullptr;
    return &word;
}

// The free steps around a word weigh the best class of each step, the probability of the greedy
// path there, so the word's likelihood compares with the greedy path of the whole line. Around a
// one-character word the free steps are read as signs only: a step whose best class is a letter
// weighs its likeliest digit, punctuation mark or symbol instead. A lone 劫 may sit beside a coin
// and a cost (which the model may half read as "S" or "一"), but the same character beside or
// inside other writing is part of another word.
std::vector<double> CtcDecoder::spot_likelihoods(const CtcSteps &output,
                                                 const std::vector<SpelledWord> &expected_words) const {
    std::vector<double> any(std::size_t(output.steps)), signs(std::size_t(output.steps));
    for (std::int64_t t = 0; t < output.steps; ++t) {
        const float *p = output.row(t);
        const std::size_t best = std::size_t(std::max_element(p, p + output.classes) - p);
        any[std::size_t(t)] = p[best];
        if (best >= letter_class_.size() || !letter_class_[best]) {
            signs[std::size_t(t)] = p[best];
            continue;
        }
        float sign = 0.0f;
        for (const int c : sign_classes_)
            if (c < output.classes) sign = std::max(sign, p[c]);
        if (output.classes > std::int64_t(letter_class_.size()))
            sign = std::max(sign, p[output.classes - 1]);  // a space
        signs[std::size_t(t)] = sign;
    }
    std::vector<double> likelihoods(expected_words.size(), -INFINITY);
    for (std::size_t i = 0; i < expected_words.size(); ++i) {
        const SpelledWord &word = expected_words[i];
        if (std::int64_t(word.labels.size()) > output.steps) continue;
        likelihoods[i] = ctc_substring_log_likelihood(output, word.labels, word.labels.size() == 1 ? signs : any);
    }
    return likelihoods;
}

}  // namespace velkor
