/*
 * Decodes UTF-8 into code points, encodes them back, and trims white space the way Qt counts it;
 * trimmed_utf8 decodes, skips is_space code points at both ends, and re-encodes only the kept
 * middle.
 */
#include "velkor/platform/utf8.h"

namespace velkor::platform {

std::u32string code_points_of_utf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t cp = 0, smallest = 0;
        if (lead < 0x80) {
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, cp = lead & 0x1F, smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, cp = lead & 0x0F, smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, cp = lead & 0x07, smallest = 0x10000;
        } else {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        // Every continuation byte must lie inside the text; for a one-byte sequence the added one
        // makes this always true.
        bool ok = i + extra < text.size() + (extra ? 0 : 1);
        for (int k = 1; ok && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            ok = (next & 0xC0) == 0x80;
            cp = (cp << 6) | (next & 0x3F);
        }
        // Overlong forms, values past U+10FFFF and surrogates are refused: C0 80 builds cp 0,
        // below 0x80, so it gives U+FFFD, and the lone 80 byte then gives a second one.
        if (ok && extra && (cp < smallest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (!ok) {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        out += cp;
        i += std::size_t(extra) + 1;
    }
    return out;
}

std::string utf8_of_code_points(std::u32string_view text) {
    std::string out;
    out.reserve(text.size() * 3);
    for (const char32_t cp : text) out += utf8_of_code_point(cp);
    return out;
}

bool is_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

std::string trimmed_utf8(std::string_view text) {
    const std::u32string points = code_points_of_utf8(text);
    std::size_t first = 0, last = points.size();
    while (first < last && is_space(points[first])) ++first;
    while (last > first && is_space(points[last - 1])) --last;
    // With nothing trimmed, the input bytes come back as they are, malformed ones included; any
    // trim re-encodes, so malformed bytes come back as U+FFFD.
    if (first == 0 && last == points.size()) return std::string(text);
    return utf8_of_code_points(std::u32string_view(points).substr(first, last - first));
}

}  // namespace velkor::platform
