/*
 * Helpers for the document converters: strict numeric reads that fail quoting the bad value,
 * decimal rounding, array member access and code-point text order.
 */
#include "velkor/core/data/data_convert.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "velkor/core/base/user_error.h"

namespace velkor {

namespace {

[[noreturn]] void conversion_failed(const Json &value) {
    // The value is dumped compact with invalid UTF-8 replaced, then cut to 80 characters plus an
    // ellipsis.
    QString shown = qstr(value.dump(-1, ' ', false, Json::error_handler_t::replace));
    if (shown.size() > 80) shown = shown.left(80) + QStringLiteral("…");
    throw UserError(QStringLiteral("数据里的数值无法识别：%1").arg(shown));
}

}  // namespace

long long require_int(const Json *value) {
    if (json_is_absent(value)) return 0;
    if (auto n = json_to_int(value)) return *n;
    conversion_failed(*value);
}

double require_real(const Json *value) {
    if (json_is_absent(value)) return 0.0;
    if (auto d = json_to_real(value)) return *d;
    conversion_failed(*value);
}

double round_decimal(double value, int digits) {
    // NaN, infinities and magnitudes of 1e15 or more are returned without formatting.
    if (!std::isfinite(value) || std::fabs(value) >= 1e15) return value;
    // glibc formats the exact binary value and rounds ties to even, which is Python's rule.
    char buffer[64];
    // E.g. 2.675 is stored slightly below 2.675 and prints as "2.67" with two digits; the exact
    // 0.125 prints as "0.12" by ties to even.
    std::snprintf(buffer, sizeof buffer, "%.*f", digits, value);
    double rounded = std::strtod(buffer, nullptr);
    // A result that prints as zero keeps the input's sign, e.g. -0.004 to two digits gives -0.0.
    return rounded == 0.0 ? std::copysign(0.0, value) : rounded;
}

const Json &json_array(const Json &object, const char *key) {
    // Static because the result is returned by reference and must outlive the call.
    static const Json empty = Json::array();
    const Json *value = json_member(object, key);
    return value && value->is_array() ? *value : empty;
}

int codepoint_compare(const QString &a, const QString &b) {
    const qsizetype n = std::min(a.size(), b.size());
    const char16_t *pa = reinterpret_cast<const char16_t *>(a.constData());
    const char16_t *pb = reinterpret_cast<const char16_t *>(b.constData());
    for (qsizetype i = 0; i < n; ++i) {
        if (pa[i] == pb[i]) continue;
        // Move surrogates above the rest of the BMP so that UTF-16 order equals code-point order.
        auto fix = [](char16_t c) -> int {
            // E000-FFFF moves down by 0x800 and surrogates move up to F800-FFFF, so U+FFFD (to
            // F7FD) sorts before a pair starting D83D (to F83D).
            if (c >= 0xE000) return c - 0x800;
            if (c >= 0xD800) return c + 0x2000;
            return c;
        };
        return fix(pa[i]) < fix(pb[i]) ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

bool codepoint_less(const QString &a, const QString &b) { return codepoint_compare(a, b) < 0; }

}  // namespace velkor
