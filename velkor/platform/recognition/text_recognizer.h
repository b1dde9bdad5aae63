#pragma once

// The text-line recogniser: the PP-OCRv4 mobile Chinese model run by ONNX Runtime on the CPU.
// Free of Qt (UTF-8 text, std::filesystem paths) so that it builds for Windows with mingw-w64
// against the Windows onnxruntime.dll; the program reaches it through the Qt adapter in
// text_recognizer_qt.h.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "velkor/platform/pixel_image.h"

namespace velkor {

// One recognised text line.
struct TextLine {
    std::string text;         // UTF-8, surrounding white space removed
    double confidence = 0.0;  // 0 … 1
    // The model's own reading when `text` is an expected word the lexicon prior chose over it;
    // otherwise empty.
    std::string free_text{};
    // Whether `text` is the model's own reading, character for character (not an expected word
    // found in the output, a part of the line or spelled by the prior).
    bool as_read = false;
};

// A model or character list that cannot be loaded, or a failed model run; what() is a complete
// Chinese sentence in UTF-8.
class RecognitionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TextRecognizerOptions {
    std::filesystem::path model_path;  // the PP-OCRv4 text-line recognition model in ONNX form
    std::filesystem::path keys_path;   // its character list, one character a line
    // An 8-bit copy of the model that reads first when set (see TextRecognizer::recognize).
    std::filesystem::path fast_model_path;
    // The least confidence at which a fast reading of an expected word is kept. On the generated
    // card-art and desktop sets (seed 17) the 8-bit copy's wrong names (娑娜, 蕾欧娜 and
    // 黛安娜 as 娜美, art as 易) were all found in its output rather than read as they stand, and
    // stood at 0.63 and below.
    double fast_model_min_confidence = 0.6;
    int intra_threads = 1;
    int inter_threads = 1;
    bool cpu_memory_arena = false;
    // ONNX Runtime's graph optimisation level: 0 none, 1 basic, 2 extended, 99 all (with the
    // blocked-layout convolutions that suit this model best on x86).
    int graph_optimization_level = 99;
    // Whether ONNX Runtime plans a run's buffers from the shapes of the previous runs.
    bool memory_pattern = true;
    // Further session configuration entries (key, value), for measuring other settings.
    std::vector<std::pair<std::string, std::string>> session_config;
    int batch_size = 5;
    // Input rows; lines are scaled to this height keeping their aspect.
    int input_height = 48;
    // 0: every line goes through the model on its own at its own width, so no column is
    // padding. Otherwise lines run `batch_size` at a time, each batch padded to this width or to
    // its widest line, the usual PP-OCR way (which uses 320).
    int min_input_width = 0;
    // Margins that hold nothing but background are cut off first (keeping a little around the
    // ink), so the model does not pay for empty columns; a line shorter than twice its height is
    // then centred on that width of its own background.
    bool trim_margins = true;
    // Whether trimming also cuts empty rows above and below the text.
    bool trim_rows = true;
    // How much less likely (natural log of the probability ratio) an expected word may be than
    // the model's own best reading and still be chosen. The model reads rare characters as
    // common look-alikes (烬 as 烛, 娑 as 姿) while the right word keeps a fair share of the
    // probability; unrelated pictures leave every word far below that.
    double expected_word_margin = 4.0;
    // A line that reads as no expected word may still be spelled as the word the output clearly
    // favours over every other (see LexiconPrior). On the generated desktop sets (three seeds)
    // the misread small 烬 and 霞 stood 5–14 above the next name and 4–14 below the reading; of
    // the pieces of names caught drawing in that pass the letter checks, the closest stood 6.2
    // above the next name (the top of 贾 read as 要, next to 霞) or 15 below the reading.
    bool lexicon_prior = true;
    double lexicon_runner_up_margin = 6.5;
    double lexicon_reading_margin = 14.0;
    // A colour picture that names none of the expected words is read once more from its
    // whiteness (the least of red, green and blue), which keeps white writing and darkens
    // coloured art behind it.
    bool whiteness_second_look = true;
    // A small line (the names of 1366 × 768 and 1600 × 900 screens) that names none of the
    // expected words is read once more from a slightly sharpened copy.
    bool small_line_second_look = true;
    // A line narrower than twice its height (a lone character) that names none of the expected
    // words is read once more standing at the start of its line instead of in its middle.
    bool lone_character_second_look = true;
    // Called with every input tensor ([lines, 3, rows, columns], row-major) just before the model
    // reads it, to measure what the model is given (the 8-bit model's calibration).
    std::function<void(const float *, const std::array<std::int64_t, 4> &)> input_observer;
};

// Reads single text lines out of pictures; the model's output is decoded greedily and weighed
// against the expected words (CtcDecoder). Construction loads the model and the character list
// and fails with a RecognitionError naming the missing file; a picture that shows nothing gives
// an empty text without running the model. An instance is used by one thread at a time.
class TextRecognizer {
public:
    explicit TextRecognizer(const TextRecognizerOptions &options);
    ~TextRecognizer();
    TextRecognizer(const TextRecognizer &) = delete;
    TextRecognizer &operator=(const TextRecognizer &) = delete;

    // One result per image, in order. Images are red, green, blue (3 channels) or grey (1).
    // `expected_words` (UTF-8) are the texts the pictures normally show (the current hero names);
    // a reading is spelled as one of them when the picture supports it nearly as well as the
    // model's own best reading. Empty: free reading only. With a fast model and expected words,
    // the fast model reads every picture first and the full model reads again those it did not
    // read as an expected word. Throws RecognitionError.
    std::vector<TextLine> recognize(const std::vector<PixelImage> &rgb_images,
                                    const std::vector<std::string> &expected_words = {});

    const TextRecognizerOptions &options() const;
    int character_count() const;

private:
    // One reading with the model the Impl has chosen.
    std::vector<TextLine> recognize_with_model(const std::vector<PixelImage> &rgb_images,
                                               const std::vector<std::string> &expected_words);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Checks that the ONNX Runtime library in use provides the interface this program was built
// against; returns an empty text when it does, otherwise what is wrong (UTF-8).
std::string onnxruntime_problem();

// A path as UTF-8, for messages.
std::string utf8_path(const std::filesystem::path &path);

}  // namespace velkor
