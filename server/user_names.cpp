#include "server/user_names.h"

#include <QList>
#include <QString>

namespace velkor::server {

std::string normalized_username(const std::string &utf8) {
    // Trimmed after NFKC: no-break and ideographic spaces only become spaces there.
    return QString::fromStdString(utf8).normalized(QString::NormalizationForm_KC).trimmed().toStdString();
}

std::string username_key(const std::string &utf8) {
    // Case folding can leave text that is no longer NFKC, so normalise again after it.
    const QString folded = QString::fromStdString(utf8).normalized(QString::NormalizationForm_KC).toCaseFolded();
    return folded.normalized(QString::NormalizationForm_KC).toStdString();
}

bool has_invisible_characters(const std::string &utf8) {
    for (char32_t c : QString::fromStdString(utf8).toUcs4()) {
        switch (QChar::category(c)) {
        case QChar::Other_Format:          // U+200B..U+200F, U+202A..U+202E, tag characters, ...
        case QChar::Separator_Line:        // U+2028
        case QChar::Separator_Paragraph:   // U+2029
            return true;
        default: break;
        }
        // Variation selectors, Mongolian free variation selectors, Khmer inherent vowels.
        if ((c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) || (c >= 0x180B && c <= 0x180F) ||
            c == 0x17B4 || c == 0x17B5)
            return true;
        switch (c) {
        case U'\u034F':  // combining grapheme joiner
        case U'\u115F': case U'\u1160': case U'\u3164': case U'\uFFA0':  // Hangul fillers
        case U'\u2800':  // Braille blank
        case U'\u180E':  // Mongolian vowel separator
            return true;
        default: break;
        }
    }
    return false;
}

}  // namespace velkor::server
