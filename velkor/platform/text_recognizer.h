#pragma once

#include <memory>
#include <vector>

#include <QString>

#include "velkor/platform/pixel_image.h"

namespace velkor {

// One recognised text line.
struct RecognizedLine {
    QString text;             // surrounding white space removed
    double confidence = 0.0;  // 0 … 1
};

// Anything that reads single text lines out of pictures; the OCR engine's seam for tests.
class LineRecognizer {
public:
    virtual ~LineRecognizer() = default;
    // One result per image, in order. Images are red, green, blue (3 channels) or grey (1).
    // `expected_words` are the texts the pictures normally show (the current hero names); a
    // recogniser may spell a reading as one of them when the picture supports it nearly as well
    // as its own best reading. Empty: free reading only.
    virtual std::vector<RecognizedLine> recognize(const std::vector<PixelImage> &rgb_images,
                                                  const std::vector<QString> &expected_words) = 0;
    std::vector<RecognizedLine> recognize(const std::vector<PixelImage> &rgb_images) { return recognize(rgb_images, {}); }
};

struct TextRecognizerOptions {
    QString model_path;  // the PP-OCRv4 text-line recognition model in ONNX form
    QString keys_path;   // its character list, one character a line
    int intra_threads = 1;
    int inter_threads = 1;
    bool cpu_memory_arena = false;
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
};

// The PP-OCRv4 mobile Chinese text-line recogniser run by ONNX Runtime on the CPU; its output is
// decoded greedily and weighed against the expected words (CtcDecoder). Construction loads the
// model and the character list and fails with a UserError naming the missing file; a picture
// that shows nothing gives an empty text without running the model.
// An instance is used by one thread at a time.
class TextRecognizer : public LineRecognizer {
public:
    explicit TextRecognizer(const TextRecognizerOptions &options);
    ~TextRecognizer() override;

    using LineRecognizer::recognize;
    std::vector<RecognizedLine> recognize(const std::vector<PixelImage> &rgb_images,
                                          const std::vector<QString> &expected_words) override;

    const TextRecognizerOptions &options() const;
    int character_count() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Checks that the ONNX Runtime library in use provides the interface this program was built
// against; returns an empty text when it does, otherwise what is wrong.
QString onnxruntime_problem();

}  // namespace velkor
