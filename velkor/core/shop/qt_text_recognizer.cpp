/*
 * Wraps TextRecognizer behind the LineRecognizer seam. Expected words go in as UTF-8 standard
 * strings and results come back as QString. Each RecognitionError from construction or recognition
 * is rethrown as a UserError with the same message, so callers handle a single error type.
 */
#include "velkor/core/shop/qt_text_recognizer.h"

#include "velkor/core/base/user_error.h"

namespace velkor {

QtTextRecognizer::QtTextRecognizer(const TextRecognizerOptions &options) {
    try {
        recognizer_ = std::make_unique<TextRecognizer>(options);
    } catch (const RecognitionError &error) {
        throw UserError(QString::fromUtf8(error.what()));
    }
}

QtTextRecognizer::~QtTextRecognizer() = default;

std::vector<RecognizedLine> QtTextRecognizer::recognize(const std::vector<PixelImage> &rgb_images,
                                                        const std::vector<QString> &expected_words) {
    std::vector<std::string> words;
    words.reserve(expected_words.size());
    // toStdString gives UTF-8, which matches the fromStdString decoding applied to the results
    // below.
    for (const QString &word : expected_words) words.push_back(word.toStdString());
    std::vector<TextLine> lines;
    try {
        lines = recognizer_->recognize(rgb_images, words);
    } catch (const RecognitionError &error) {
        throw UserError(QString::fromUtf8(error.what()));
    }
    std::vector<RecognizedLine> out;
    out.reserve(lines.size());
    for (const TextLine &line : lines)
        out.push_back({QString::fromStdString(line.text), line.confidence, QString::fromStdString(line.free_text)});
    return out;
}

const TextRecognizerOptions &QtTextRecognizer::options() const { return recognizer_->options(); }

int QtTextRecognizer::character_count() const { return recognizer_->character_count(); }

std::filesystem::path filesystem_path(const QString &path) { return std::filesystem::path(path.toStdU16String()); }

QString onnxruntime_problem_text() { return QString::fromStdString(onnxruntime_problem()); }

}  // namespace velkor
