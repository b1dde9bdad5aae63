/*
 * Keeps the service's JSON documents on disk under one root folder. The current meta lives at
 * meta/current.json, and static and comps documents are stored per version at
 * static/<version>.json and comps/<version>.json, with the version made filename-safe first. Reads
 * return nullopt for a missing or unreadable file, invalid JSON or a non-object document, so all
 * of these look the same to the caller. Writes create the folder, fill a temporary sibling file
 * and then rename it onto the target, throwing UserError on any failure.
 */
#include "velkor/cache_store.h"

#include <cerrno>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "velkor/config.h"
#include "velkor/user_error.h"

namespace velkor {

namespace {

std::optional<Json> read_document(const QString &path) {
    auto bytes = read_file(path);
    if (!bytes) return std::nullopt;
    auto document = parse_json(*bytes);
    if (!document || !document->is_object()) return std::nullopt;
    return document;
}

// The temporary sibling: the target's name with its last extension replaced by ".tmp".
QString temporary_path(const QString &path) {
    const QFileInfo info(path);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // For "1.2.json" the last dot gives "1.2.tmp". A name with no dot, or whose only dot is its
    // first character, keeps its full name, so ".cache" becomes ".cache.tmp".
    const QString tmp_name = dot > 0 ? name.left(dot) + QStringLiteral(".tmp") : name + QStringLiteral(".tmp");
    return info.dir().filePath(tmp_name);
}

[[noreturn]] void write_failed(const QString &why, const QString &path) {
    throw UserError(QStringLiteral("%1：%2").arg(why, QDir::toNativeSeparators(path)));
}

void write_document(const QString &path, const Json &document) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) write_failed(QStringLiteral("无法创建文件夹"), folder);
    const QByteArray bytes = QByteArray::fromStdString(document.dump(-1, ' ', false, Json::error_handler_t::replace));
    const QString tmp = temporary_path(path);
    QFile file(tmp);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) write_failed(file.errorString(), tmp);
    // A short write or a failed flush removes the partial temporary file, leaving the target
    // untouched.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString why = file.errorString();
        file.close();
        QFile::remove(tmp);
        write_failed(why, tmp);
    }
    file.close();
    const QByteArray from = QFile::encodeName(tmp), to = QFile::encodeName(path);
    // The finished file is moved onto the target with a C rename on the encoded paths. On failure
    // the errno text is reported and the temporary file is removed.
    if (::rename(from.constData(), to.constData()) != 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(tmp);
        write_failed(why, path);
    }
}

}  // namespace

// Keeps letters and digits of any script plus '.', '-' and '_', and turns every other code point
// into '_'. For example, "15.3 beta/2" becomes "15.3_beta_2", so a version can never add a path
// separator.
QString safe_version_name(const QString &version) {
    QString out;
    out.reserve(version.size());
    for (char32_t c : version.toUcs4()) {
        const bool kept = QChar::isLetterOrNumber(c) || c == U'.' || c == U'-' || c == U'_';
        if (kept) out.append(QString::fromUcs4(&c, 1));
        else out.append(u'_');
    }
    return out;
}

// An empty root falls back to the configured API cache folder.
ApiCacheStore::ApiCacheStore(QString root) : root_(root.isEmpty() ? config().api_cache_dir : std::move(root)) {}

QString ApiCacheStore::version_path(const QString &folder, const QString &version) const {
    return QDir(root_).filePath(folder + u'/' + safe_version_name(version) + QStringLiteral(".json"));
}

std::optional<Json> ApiCacheStore::read_meta() const {
    return read_document(QDir(root_).filePath(QStringLiteral("meta/current.json")));
}
std::optional<Json> ApiCacheStore::read_static(const QString &version) const {
    return read_document(version_path(QStringLiteral("static"), version));
}
std::optional<Json> ApiCacheStore::read_comps(const QString &version) const {
    return read_document(version_path(QStringLiteral("comps"), version));
}

void ApiCacheStore::write_meta(const Json &document) const {
    write_document(QDir(root_).filePath(QStringLiteral("meta/current.json")), document);
}
void ApiCacheStore::write_static(const QString &version, const Json &document) const {
    write_document(version_path(QStringLiteral("static"), version), document);
}
void ApiCacheStore::write_comps(const QString &version, const Json &document) const {
    write_document(version_path(QStringLiteral("comps"), version), document);
}

}  // namespace velkor
