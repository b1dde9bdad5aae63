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
    virtual std::vector<RecognizedLine> recognize(const std::vector<PixelImage> &rgb_images) = 0;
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
    // Every batch is padded at least this wide. 0 pads a batch only to its widest line, which
    // keeps inference cheap for short shop names; the usual PP-OCR setting is 320.
    int min_input_width = 0;
    // Margins that hold nothing but background are cut off first (keeping a little around the
    // ink), so the model does not pay for empty columns and the text fills the line height.
    bool trim_margins = true;
    // Whether trimming also cuts empty rows above and below the text.
    bool trim_rows = true;
};

// The PP-OCRv4 mobile Chinese text-line recogniser run by ONNX Runtime on the CPU. Construction
// loads the model and the character list and fails with a UserError naming the missing file;
// a picture that shows nothing gives an empty text without running the model.
// An instance is used by one thread at a time.
class TextRecognizer : public LineRecognizer {
public:
    explicit TextRecognizer(const TextRecognizerOptions &options);
    ~TextRecognizer() override;

    std::vector<RecognizedLine> recognize(const std::vector<PixelImage> &rgb_images) override;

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
