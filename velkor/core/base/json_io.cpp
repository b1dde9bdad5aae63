/*
 * Reads outside JSON values tolerantly and reads and writes the program's files. json_member finds
 * a member, json_is_absent decides whether it counts, and json_text, json_int and json_bool
 * convert it, so a missing member, null, false, zero and the empty text all fall back to the
 * caller's default. dump_json_pretty and dump_json_line write values back as text. read_file reads
 * within a size limit, and the two writers create the parent folder first, pass the bytes to the
 * platform layer and turn a reported failure into a UserError.
 */
#include "velkor/core/base/json_io.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "velkor/platform/file_replace.h"
#include "velkor/core/base/user_error.h"

namespace velkor {

// Arrays and objects are never absent, even when empty; a real -0.0 compares equal to 0.0 and so
// counts as absent.
bool json_is_absent(const Json *value) {
    if (!value || value->is_null()) return true;
    if (value->is_boolean()) return !value->get<bool>();
    if (value->is_number_integer()) return value->get<long long>() == 0;
    if (value->is_number_unsigned()) return value->get<unsigned long long>() == 0;
    if (value->is_number_float()) return value->get<double>() == 0.0;
    if (value->is_string()) return value->get_ref<const std::string &>().empty();
    return false;
}

bool json_is_absent(const Json &value) { return json_is_absent(&value); }

const Json *json_member(const Json &object, const char *key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

static QString real_text(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // A whole real keeps a ".0", as JSON writers of other languages show it.
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return QString::fromStdString(text);
}

// False, zero and the empty text are absent here, so only true reaches the boolean branch; arrays
// and objects fall through to a compact dump.
QString json_text(const Json *value) {
    if (json_is_absent(value)) return {};
    if (value->is_string()) return qstr(value->get_ref<const std::string &>());
    if (value->is_boolean()) return QStringLiteral("true");
    if (value->is_number_integer()) return QString::number(value->get<long long>());
    if (value->is_number_unsigned()) return QString::number(value->get<unsigned long long>());
    if (value->is_number_float()) return real_text(value->get<double>());
    return qstr(value->dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString json_text(const Json &object, const char *key) { return json_text(json_member(object, key)); }

// Unlike json_text, this does not test for absence: false gives 0, and only null, arrays, objects
// and unparsable texts give nullopt.
std::optional<long long> json_to_int(const Json *value) {
    if (!value) return std::nullopt;
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    if (value->is_number_integer()) return value->get<long long>();
    if (value->is_number_unsigned()) return (long long)value->get<unsigned long long>();
    if (value->is_number_float()) {
        double d = value->get<double>();
        // 9.0e18 lies below the largest long long (about 9.22e18), so the cast after trunc cannot
        // overflow; -3.7 gives -3.
        if (!std::isfinite(d) || std::fabs(d) > 9.0e18) return std::nullopt;
        return (long long)std::trunc(d);
    }
    if (value->is_string()) {
        QString text = qstr(value->get_ref<const std::string &>()).trimmed();
        // After trimming and dropping one '+', " +12 " becomes "12"; "1.0", "1e3" and "0x10" fail
        // the digit loop, and a lone "-" passes it but fails toLongLong.
        if (text.startsWith(u'+')) text.remove(0, 1);
        if (text.isEmpty()) return std::nullopt;
        for (qsizetype i = 0; i < text.size(); ++i) {
            QChar c = text[i];
            if (!(c >= u'0' && c <= u'9') && !(i == 0 && c == u'-')) return std::nullopt;
        }
        bool ok = false;
        long long n = text.toLongLong(&ok);
        if (ok) return n;
    }
    return std::nullopt;
}

std::optional<double> json_to_real(const Json *value) {
    if (!value) return std::nullopt;
    if (value->is_boolean()) return value->get<bool>() ? 1.0 : 0.0;
    if (value->is_number()) return value->get<double>();
    if (value->is_string()) {
        bool ok = false;
        double d = qstr(value->get_ref<const std::string &>()).trimmed().toDouble(&ok);
        if (ok) return d;
    }
    return std::nullopt;
}

// An explicit 0, false or "" gives the fallback just as a missing member does, and so does a
// present value that does not convert, such as "abc".
long long json_int(const Json &object, const char *key, long long fallback) {
    const Json *value = json_member(object, key);
    if (json_is_absent(value)) return fallback;
    return json_to_int(value).value_or(fallback);
}

// Any value that is not absent counts as true, including the texts "false" and "0" and an empty
// array.
bool json_bool(const Json &object, const char *key) { return !json_is_absent(json_member(object, key)); }

QByteArray dump_json_pretty(const Json &value) {
    return QByteArray::fromStdString(value.dump(2, ' ', false, Json::error_handler_t::replace));
}

// nlohmann writes compact JSON without spaces; this walks the value to write the one-line form
// with ", " and ": " separators that the program's own one-line files use.
static void dump_line(const Json &value, std::string &out) {
    if (value.is_object()) {
        out += '{';
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first) out += ", ";
            first = false;
            // Each key is dumped as a JSON string, so its quotes and escapes match those of string
            // values.
            out += Json(it.key()).dump(-1, ' ', false, Json::error_handler_t::replace);
            out += ": ";
            dump_line(it.value(), out);
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        bool first = true;
        for (const auto &item : value) {
            if (!first) out += ", ";
            first = false;
            dump_line(item, out);
        }
        out += ']';
    } else {
        out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

QByteArray dump_json_line(const Json &value) {
    std::string out;
    dump_line(value, out);
    return QByteArray::fromStdString(out);
}

std::optional<QByteArray> read_file(const QString &path, qint64 max_bytes) {
    // A FIFO, device or socket could block the open or the read forever, or never end.
    if (!QFileInfo(path).isFile()) return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // The size check refuses an oversized file before any byte is read; a sequential device has no
    // reliable size.
    if (file.isSequential() || file.size() > max_bytes) return std::nullopt;
    // Read in pieces up to the limit: the size of a special or growing file may not be known.
    QByteArray bytes;
    bytes.reserve(qsizetype(std::min<qint64>(file.size(), max_bytes)));
    char chunk[64 * 1024];
    for (;;) {
        const qint64 n = file.read(chunk, sizeof chunk);
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        // The file may have grown since the size check, so the limit is checked again for each
        // chunk.
        if (bytes.size() + n > max_bytes) return std::nullopt;
        bytes.append(chunk, qsizetype(n));
    }
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    return bytes;
}

static void ensure_parent(const QString &path) {
    QString parent = QFileInfo(path).absolutePath();
    // mkpath also succeeds when the folder already exists, so only a real failure throws.
    if (!QDir().mkpath(parent))
        throw UserError(QStringLiteral("无法创建文件夹：%1").arg(QDir::toNativeSeparators(parent)));
}

// The UTF-16 form keeps non-ASCII paths intact on their way to the filesystem calls.
static std::filesystem::path native_path(const QString &path) { return std::filesystem::path(path.toStdU16String()); }

void write_file_atomic(const QString &path, const QByteArray &bytes, const QString &temporary) {
    ensure_parent(path);
    const QString tmp = temporary.isEmpty() ? path + QStringLiteral(".tmp") : temporary;
    const std::optional<platform::ReplaceFailure> failure =
        platform::write_and_replace(native_path(tmp), native_path(path), bytes.constData(), std::size_t(bytes.size()));
    // in_temporary picks which of the two paths the message names, the temporary or the target.
    if (failure)
        throw UserError(QStringLiteral("%1：%2").arg(QString::fromStdString(failure->message),
                                                     QDir::toNativeSeparators(failure->in_temporary ? tmp : path)));
}

void write_file_in_place(const QString &path, const QByteArray &bytes, bool private_mode) {
    ensure_parent(path);
    const std::optional<std::string> failure =
        platform::write_in_place(native_path(path), bytes.constData(), std::size_t(bytes.size()), private_mode);
    if (failure)
        throw UserError(QStringLiteral("%1：%2").arg(QString::fromStdString(*failure), QDir::toNativeSeparators(path)));
}

}  // namespace velkor
