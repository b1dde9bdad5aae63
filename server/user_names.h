#pragma once

#include <string>

namespace velkor::server {

// User names are compared in one canonical form, so that names that look the same are one name.

// The name in Unicode compatibility composition (NFKC): full-width and other compatibility
// forms become their plain letters, and white space left at either end after that goes.
// Registration stores this form.
std::string normalized_username(const std::string &utf8);

// The key two names share when they differ only in letter case (after NFKC): uniqueness and the
// fallback of a login compare it.
std::string username_key(const std::string &utf8);

// True when the name holds a character that shows nothing or changes the direction of the text
// around it (format characters such as zero-width spaces, bidirectional controls and tag
// characters; variation selectors; line and paragraph separators; the blank fillers that render
// as nothing).
bool has_invisible_characters(const std::string &utf8);

// True when ICU's spoof checker finds the name deceptive: letters of scripts mixed in a way that
// imitates another script (Cyrillic or Greek letters among Latin ones), digits of different
// systems, or marks stacked so that they hide.
bool is_deceptive_name(const std::string &utf8);

// The confusable skeleton of the name (UTS #39), whatever its letter case: names that look
// alike ("alice" and "aIice", "rn" and "m", Latin and Cyrillic look-alikes) share it, so a new
// name is compared on it.
std::string username_skeleton(const std::string &utf8);

}  // namespace velkor::server
