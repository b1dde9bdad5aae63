#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "velkor/platform/recognition/text_recognizer.h"

namespace velkor {

// The output of a CTC text-line model for one line: `steps` rows of `classes` probabilities,
// class 0 the blank, class i (1 … characters) the i-th character of the model's list and, when
// there is one more class, a space.
struct CtcSteps {
    const float *probabilities = nullptr;
    std::int64_t steps = 0;
    std::int64_t classes = 0;
    const float *row(std::int64_t t) const { return probabilities + t * classes; }
};

// Log-probability that the output spells `labels` (classes, no blanks), summed over every
// alignment; −infinity when it cannot.
double ctc_log_likelihood(const CtcSteps &output, const std::vector<int> &labels);

// Log-probability that a part of the output spells `labels` while the steps before and after it
// read freely: the forward algorithm over the labels between a free state before and a free state
// after them. A free step t weighs `free_weight[t]` (one entry per step; the probability of the
// step's best class is the model's own reading of it). The part starts on a step of the first label
// and ends on a step of the last, so the blanks around it belong to the free steps; the sum runs
// over every start, end and alignment of the part. −infinity when no part can spell the labels.
double ctc_substring_log_likelihood(const CtcSteps &output, const std::vector<int> &labels,
                                    const std::vector<double> &free_weight);

// Whether a character is a letter of some script (Chinese characters, kana, Latin …) rather than
// a digit, a punctuation mark or a symbol (what a coin or a cost reads as).
bool is_script_letter(char32_t code);

// An expected word (UTF-8) and the classes that spell it.
struct SpelledWord {
    std::string text;
    std::vector<int> labels;
};

// The lexicon prior: for a line the model reads as no expected word (its rare characters read
// as common look-alikes, 烬 as 爆 or 流 in small writing), the expected word the output spells
// best as the whole line is chosen when it stands clearly above every other word and not too far
// below the model's own reading, and the reading holds as many letters as the word (one more at
// most, a coin read as 一) and no letter of another word that the chosen one lacks (the 雷 of
// 雷克塞 still drawing in is no 霞). Margins are natural logs; disabled by default.
struct LexiconPrior {
    bool enabled = false;
    double runner_up_margin = 6.5;  // the chosen word above the next likeliest word
    double reading_margin = 14.0;   // the chosen word below the greedy path, at most
};

// Turns model output into text: the greedy reading (best class per step, repeats merged, blanks
// dropped), or the expected word the output supports best when that word is at most
// `expected_word_margin` less likely (natural log) than the greedy path. When no word stands for
// the whole line, a word that stands for a part of it (the line holds more, such as a coin and a
// cost beside a name) is chosen by the same margin, the rest of the line weighed by the greedy
// reading; a one-character word only beside digits, punctuation and symbols, never inside
// letters. A greedy reading that shares more characters (two or more) with some word than with
// the word the output holds best is a misreading and comes back empty.
class CtcDecoder {
public:
    CtcDecoder() = default;
    // The model's characters in class order, each UTF-8.
    explicit CtcDecoder(std::vector<std::string> characters);

    // `expected_words` as `spell` gives them for the output's class count. Without
    // `words_from_blank_readings` an output whose greedy reading is empty stays empty.
    // `prior`: see LexiconPrior; a line it spells keeps the greedy reading in `free_text`.
    TextLine decode(const CtcSteps &output, const std::vector<SpelledWord> &expected_words, double expected_word_margin,
                    bool words_from_blank_readings = true, const LexiconPrior &prior = {}) const;

    // The words with their classes for a model of `classes` outputs; words the model cannot
    // write at all are left out.
    std::vector<SpelledWord> spell(const std::vector<std::string> &words, std::int64_t classes) const;

    // The classes that spell `word`; characters the model cannot write are left out, since its
    // readings never contain them either (the "·" of a name, for one).
    std::vector<int> word_labels(const std::string &word, std::int64_t classes) const;

    std::size_t character_count() const { return characters_.size(); }

private:
    TextLine decode_greedy(const CtcSteps &output, double &best_path) const;
    // The word the lexicon prior chooses for a line read as `reading`, or none; `likelihoods` are
    // the words' whole-line log-likelihoods.
    const SpelledWord *prior_choice(const std::vector<SpelledWord> &expected_words,
                                    const std::vector<double> &likelihoods, const std::string &reading,
                                    double best_path, const LexiconPrior &prior) const;
    // How likely each expected word is as a part of the line (−infinity where it cannot be).
    std::vector<double> spot_likelihoods(const CtcSteps &output, const std::vector<SpelledWord> &expected_words) const;

    std::vector<std::string> characters_;
    std::unordered_map<char32_t, int> class_of_;  // character (one code point) → its class
    std::vector<bool> letter_class_;              // class → it writes a letter (see is_script_letter)
    std::vector<int> sign_classes_;               // the classes that write digits, punctuation and symbols
};

}  // namespace velkor
