#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

namespace velkor {

using Json = nlohmann::ordered_json;

// Tolerant reading of outside JSON: a missing member, null, false, zero and the empty text all
// count as absent and take the caller's default.
bool json_is_absent(const Json *value);
bool json_is_absent(const Json &value);

// The member `key` of `object`, or nullptr when `object` is not an object or lacks it.
const Json *json_member(const Json &object, const char *key);

// Value turned into text: texts as they are, integers in decimal, reals in their shortest form,
// true as "true"; absent values give the empty text.
QString json_text(const Json *value);
QString json_text(const Json &object, const char *key);

// Value converted to an integer: integers as they are, reals truncated toward zero, texts that are
// a whole decimal number (surrounding white space allowed); anything else gives nullopt.
std::optional<long long> json_to_int(const Json *value);
// Value converted to a real: numbers, or texts that parse as a number.
std::optional<double> json_to_real(const Json *value);

long long json_int(const Json &object, const char *key, long long fallback = 0);
bool json_bool(const Json &object, const char *key);

inline QString qstr(const std::string &utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }
inline std::string ustr(const QString &text) { return text.toStdString(); }

// The deepest nesting of arrays and objects a document may have. Real documents stay below ten
// levels; the limit keeps copying, writing and destroying a value far from the stack's end.
inline constexpr int JSON_MAX_DEPTH = 128;

// The one reader of JSON from the network and from files. Never throws: nullopt for bytes that are
// not valid UTF-8 JSON, that nest deeper than JSON_MAX_DEPTH or that hold more than `max_values`
// values (arrays and objects included; 0 for no limit); `error`, when given, receives the reason
// as a sentence ready for display. Time grows in proportion to the size, whatever the key count.
std::optional<Json> parse_json(const QByteArray &bytes, QString *error = nullptr, std::size_t max_values = 0);

// JSON text with two-space indentation and non-ASCII characters unescaped (UTF-8).
QByteArray dump_json_pretty(const Json &value);
// JSON on one line, non-ASCII unescaped, ", " and ": " separators.
QByteArray dump_json_line(const Json &value);

// Size limits of the program's own files, far above any real content: a larger file is damaged.
inline constexpr qint64 SMALL_FILE_LIMIT = qint64(1) << 20;   // settings, login, calibration
inline constexpr qint64 LARGE_FILE_LIMIT = qint64(64) << 20;  // saved lineups, cached documents

// Reads a whole file of at most `max_bytes`; nullopt when it is missing, unreadable or larger (a
// larger file is refused before any of it is read).
std::optional<QByteArray> read_file(const QString &path, qint64 max_bytes = LARGE_FILE_LIMIT);

// Writes `bytes` to a temporary sibling (`temporary`, by default `path` + ".tmp"), flushes it to
// the disk and moves it over `path` in one replace step, so readers see the old or the new file,
// never a part. Creates missing parent folders. Throws UserError with the system message; the
// target keeps its old content on failure and the temporary file is removed.
void write_file_atomic(const QString &path, const QByteArray &bytes, const QString &temporary = {});

// Writes `bytes` to `path` in place (truncating). `private_mode` creates the file readable and
// writable by its owner only, from its first byte. Throws UserError with the system message.
void write_file_in_place(const QString &path, const QByteArray &bytes, bool private_mode = false);

}  // namespace velkor
