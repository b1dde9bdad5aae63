/*
 * Maps the API cache onto three kinds of files under one root: meta/current.json,
 * static/<version>.json and comps/<version>.json, with the version made safe for file names. Any
 * missing, unreadable, unparsable or non-object file reads as nullopt, so callers treat it as a
 * cache miss. Writes serialize compactly and replace the target atomically through a ".tmp"
 * sibling in the same folder.
 */
#include "velkor/core/data/api_cache_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "velkor/core/base/config.h"

namespace velkor {

namespace {

std::optional<Json> read_document(const QString &path) {
    auto bytes = read_file(path, LARGE_FILE_LIMIT);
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
    // For example, "14.1.json" gives "14.1.tmp". Because dot > 0 is required, a name starting with
    // its only dot, such as ".json", gets ".tmp" appended instead.
    const QString tmp_name = dot > 0 ? name.left(dot) + QStringLiteral(".tmp") : name + QStringLiteral(".tmp");
    return info.dir().filePath(tmp_name);
}

void write_document(const QString &path, const QByteArray &bytes) {
    write_file_atomic(path, bytes, temporary_path(path));
}

}  // namespace

QString safe_version_name(const QString &version) {
    QString out;
    out.reserve(version.size());
    for (char32_t c : version.toUcs4()) {
        // The check is per code point, so a character outside the BMP becomes one "_", not two.
        // For example, "14.1 b/c" gives "14.1_b_c", which leaves no path separator in the name.
        const bool kept = QChar::isLetterOrNumber(c) || c == U'.' || c == U'-' || c == U'_';
        if (kept)
            out.append(QString::fromUcs4(&c, 1));
        else
            out.append(u'_');
    }
    return out;
}

ApiCacheStore::ApiCacheStore(QString root) : root_(std::move(root)) {
    // An empty root falls back to the configured cache folder.
    if (root_.isEmpty()) root_ = config().api_cache_dir;
}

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

QByteArray ApiCacheStore::serialize(const Json &document) {
    // The output is compact, with no indentation, and non-ASCII is not escaped. Invalid UTF-8 in
    // strings is replaced rather than making dump throw.
    return QByteArray::fromStdString(document.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void ApiCacheStore::write_meta(const Json &document) const {
    write_document(QDir(root_).filePath(QStringLiteral("meta/current.json")), serialize(document));
}
void ApiCacheStore::write_static(const QString &version, const Json &document) const {
    write_document(version_path(QStringLiteral("static"), version), serialize(document));
}
void ApiCacheStore::write_comps(const QString &version, const Json &document) const {
    write_comps(version, serialize(document));
}
// This overload takes bytes that are already serialized, so a caller holding them need not
// serialize again.
void ApiCacheStore::write_comps(const QString &version, const QByteArray &serialized) const {
    write_document(version_path(QStringLiteral("comps"), version), serialized);
}

}  // namespace velkor
