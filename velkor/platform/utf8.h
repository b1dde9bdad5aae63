#pragma once

// UTF-8 text helpers for the Qt-free platform code: code points in and out, and trimming white
// space the way the rest of the program (Qt's QString::trimmed) does.

#include <string>
#include <string_view>

namespace velkor::platform {

// One code point as UTF-8.
inline std::string utf8_of_code_point(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | ((cp >> 12) & 0x0F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | ((cp >> 18) & 0x07));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
    return out;
}

// The code points of UTF-8 text; a malformed sequence becomes U+FFFD and decoding goes on after
// its first byte, as Qt does.
std::u32string code_points_of_utf8(std::string_view text);

// The text's UTF-8 from code points.
std::string utf8_of_code_points(std::u32string_view text);

// White space as Qt counts it: the Unicode separators (Zs, Zl, Zp) and the controls tab to
// carriage return and U+0085.
bool is_space(char32_t cp);

// The text without white space at either end.
std::string trimmed_utf8(std::string_view text);

}  // namespace velkor::platform
