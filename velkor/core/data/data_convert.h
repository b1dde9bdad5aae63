#pragma once

#include <QString>

#include "velkor/core/base/json_io.h"

namespace velkor {

// Strict number reading for the published documents: absent values (missing, null, false, zero,
// empty text) give 0; a value that is present but cannot be converted throws UserError, so a
// damaged document fails as a whole instead of showing made-up statistics.
long long require_int(const Json *value);
double require_real(const Json *value);
inline long long require_int(const Json &object, const char *key) { return require_int(json_member(object, key)); }
inline double require_real(const Json &object, const char *key) { return require_real(json_member(object, key)); }

// `value` rounded to `digits` decimals the way Python's round() does it: on the exact binary
// value, ties to even.
double round_decimal(double value, int digits);

// The elements of an array member, or an empty array for anything else.
const Json &json_array(const Json &object, const char *key);

// Code-point order of two texts (UTF-16 comparison would misplace characters beyond U+FFFF).
bool codepoint_less(const QString &a, const QString &b);
int codepoint_compare(const QString &a, const QString &b);

}  // namespace velkor
