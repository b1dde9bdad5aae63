#pragma once

#include <string>

namespace velkor::server {

// Checks that uploaded bytes are one whole picture of the sniffed type ("png", "jpg", "webp",
// "gif") before they are stored: the size the picture claims within the program's pixel limit,
// the picture decoding within the program's decode limits, and, for the formats whose end is
// marked, nothing after that end (a picture with a page or a script appended). Refuses with a
// 400 ApiError.
void check_image(const std::string &bytes, const std::string &type);

}  // namespace velkor::server
