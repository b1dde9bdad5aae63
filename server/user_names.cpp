#include "server/user_names.h"

#include <memory>
#include <stdexcept>

#include <QList>
#include <QString>

#include <unicode/uspoof.h>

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
            case QChar::Other_Format:         // U+200B..U+200F, U+202A..U+202E, tag characters, ...
            case QChar::Separator_Line:       // U+2028
            case QChar::Separator_Paragraph:  // U+2029
                return true;
            default: break;
        }
        // Variation selectors, Mongolian free variation selectors, Khmer inherent vowels.
        if ((c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) || (c >= 0x180B && c <= 0x180F) ||
            c == 0x17B4 || c == 0x17B5)
            return true;
        switch (c) {
            case U'\u034F':  // combining grapheme joiner
            case U'\u115F':
            case U'\u1160':
            case U'\u3164':
            case U'\uFFA0':  // Hangul fillers
            case U'\u2800':  // Braille blank
            case U'\u180E':  // Mongolian vowel separator
                return true;
            default: break;
        }
    }
    return false;
}

namespace {

struct CheckerClose {
    void operator()(USpoofChecker *checker) const { uspoof_close(checker); }
};

// One checker for the process: once set up, ICU allows checks from several threads at once.
const USpoofChecker *spoof_checker() {
    static const std::unique_ptr<USpoofChecker, CheckerClose> checker = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<USpoofChecker, CheckerClose> made(uspoof_open(&status));
        // Moderately restrictive: one script, or Latin with one other script that is not
        // Cyrillic, Greek or Cherokee (Latin with Han, kana or Hangul included).
        uspoof_setChecks(made.get(),
                         USPOOF_RESTRICTION_LEVEL | USPOOF_MIXED_NUMBERS | USPOOF_INVISIBLE | USPOOF_HIDDEN_OVERLAY,
                         &status);
        uspoof_setRestrictionLevel(made.get(), USPOOF_MODERATELY_RESTRICTIVE);
        if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU spoof checker: ") + u_errorName(status));
        return made;
    }();
    return checker.get();
}

}  // namespace

bool is_deceptive_name(const std::string &utf8) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t result = uspoof_checkUTF8(spoof_checker(), utf8.data(), int32_t(utf8.size()), nullptr, &status);
    return U_FAILURE(status) || result != 0;
}

namespace {

std::string skeleton_of(const std::string &text) {
    std::string skeleton(text.size() * 2 + 16, '\0');
    for (int pass = 0; pass < 2; ++pass) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = uspoof_getSkeletonUTF8(spoof_checker(), 0, text.data(), int32_t(text.size()), skeleton.data(),
                                                int32_t(skeleton.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            skeleton.assign(size_t(length) + 1, '\0');
            continue;
        }
        if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU skeleton: ") + u_errorName(status));
        skeleton.resize(size_t(length));
        return skeleton;
    }
    throw std::runtime_error("ICU skeleton: the text kept growing");
}

}  // namespace

std::string username_skeleton(const std::string &utf8) {
    // The skeleton first, while a capital I still looks like an l; then case folded and taken
    // again, so that letter case makes no difference either.
    const std::string nfkc = QString::fromStdString(utf8).normalized(QString::NormalizationForm_KC).toStdString();
    return skeleton_of(username_key(skeleton_of(nfkc)));
}

}  // namespace velkor::server
