#include "server/user_names.h"

#include <QList>
#include <QString>

namespace velkor::server {

std::string normalized_username(const std::string &utf8) {
    return QString::fromStdString(utf8).normalized(QString::NormalizationForm_KC).toStdString();
}

std::string username_key(const std::string &utf8) {
    // Case folding can leave text that is no longer NFKC, so normalise again after it.
    const QString folded = QString::fromStdString(utf8).normalized(QString::NormalizationForm_KC).toCaseFolded();
    return folded.normalized(QString::NormalizationForm_KC).toStdString();
}

bool has_invisible_characters(const std::string &utf8) {
    for (char32_t c : QString::fromStdString(utf8).toUcs4()) {
        if (QChar::category(c) == QChar::Other_Format) return true;  // U+200B..U+200F, U+202A..U+202E, ...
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
