#pragma once

#include <optional>

#include <QString>

#include "velkor/core/base/json_io.h"

namespace velkor {

// The last good data bundle on disk: meta/current.json, static/<version>.json and
// comps/<version>.json under the root. Files of older versions are kept.
class ApiCacheStore {
public:
    // An empty root means the configured cache folder.
    explicit ApiCacheStore(QString root = {});

    const QString &root() const { return root_; }

    // Reading never throws: a missing, unreadable, damaged or oversized file (LARGE_FILE_LIMIT),
    // or one that holds no JSON object, is absent.
    std::optional<Json> read_meta() const;
    std::optional<Json> read_static(const QString &version) const;
    std::optional<Json> read_comps(const QString &version) const;

    // Writing goes through a temporary sibling, flushed, and one replace step; failures throw
    // UserError. A bundle is written documents first and meta last (see ApiClient::load_remote).
    void write_meta(const Json &document) const;
    void write_static(const QString &version, const Json &document) const;
    void write_comps(const QString &version, const Json &document) const;
    // The comps document already serialised with serialize(), so that it can be taken before the
    // normalisation moves the document's details away.
    void write_comps(const QString &version, const QByteArray &serialized) const;

    // A document as the cache files hold it: one line, non-ASCII characters unescaped.
    static QByteArray serialize(const Json &document);

    // The file of a version in a folder ("static" or "comps").
    QString version_path(const QString &folder, const QString &version) const;

private:
    QString root_;
};

// A patch text made safe as a file name: every character that is not a letter, digit, ".", "-"
// or "_" becomes "_".
QString safe_version_name(const QString &version);

}  // namespace velkor
