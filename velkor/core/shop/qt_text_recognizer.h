#pragma once

// The text recogniser as the OCR engine sees it: Qt text in and out, failures as UserError.

#include <filesystem>
#include <memory>
#include <vector>

#include <QString>

#include "velkor/platform/pixel_image.h"
#include "velkor/platform/recognition/text_recognizer.h"

namespace velkor {

// One recognised text line.
struct RecognizedLine {
    QString text;             // surrounding white space removed
    double confidence = 0.0;  // 0 … 1
    // The recogniser's own reading when `text` is an expected word it chose over that reading;
    // otherwise empty.
    QString free_text{};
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
    std::vector<RecognizedLine> recognize(const std::vector<PixelImage> &rgb_images) {
        return recognize(rgb_images, {});
    }
};

// The ONNX Runtime recogniser (TextRecognizer) behind the LineRecognizer seam. Construction and
// recognition throw UserError with the recogniser's message.
class QtTextRecognizer : public LineRecognizer {
public:
    explicit QtTextRecognizer(const TextRecognizerOptions &options);
    ~QtTextRecognizer() override;

    using LineRecognizer::recognize;
    std::vector<RecognizedLine> recognize(const std::vector<PixelImage> &rgb_images,
                                          const std::vector<QString> &expected_words) override;

    const TextRecognizerOptions &options() const;
    int character_count() const;

private:
    std::unique_ptr<TextRecognizer> recognizer_;
};

// A Qt path as a file-system path, without a detour through the local 8-bit encoding.
std::filesystem::path filesystem_path(const QString &path);

// onnxruntime_problem() as Qt text: empty when the runtime library fits.
QString onnxruntime_problem_text();

}  // namespace velkor
