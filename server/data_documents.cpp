/*
 * Builds the three served documents from a folder of published JSON files, from an analysis file
 * plus a static-definitions file, or from JSON already in memory. Each is stored as serialised
 * text under its file name, and find hands out a pointer into that map. Read, parse and conversion
 * failures all surface as std::runtime_error carrying the path.
 */
#include "server/data_documents.h"

#include <stdexcept>

#include <QDir>
#include <QString>

#include "velkor/core/data/local_bundle.h"
#include "velkor/core/base/user_error.h"

namespace velkor::server {

namespace {

// A JSON object read from a file; throws std::runtime_error naming the file.
Json read_object(const std::string &path) {
    auto bytes = read_file(QString::fromStdString(path));
    if (!bytes) throw std::runtime_error("cannot read " + path);
    auto parsed = parse_json(*bytes);
    if (!parsed || !parsed->is_object()) throw std::runtime_error(path + " is not a JSON object");
    return *parsed;
}

// Compact output with non-ASCII kept as UTF-8 rather than escaped; the strict handler makes
// invalid UTF-8 throw instead of being served.
std::string serialised(const Json &document) { return document.dump(-1, ' ', false, Json::error_handler_t::strict); }

}  // namespace

DataDocuments DataDocuments::from_json(const Json &meta, const Json &static_definitions, const Json &comps) {
    DataDocuments d;
    d.documents_["meta.json"] = serialised(meta);
    d.documents_["static.json"] = serialised(static_definitions);
    d.documents_["comps.json"] = serialised(comps);
    return d;
}

DataDocuments DataDocuments::from_published_dir(const std::string &dir) {
    QDir folder(QString::fromStdString(dir));
    auto path = [&](const char *name) { return folder.filePath(QString::fromLatin1(name)).toStdString(); };
    return from_json(read_object(path("meta.json")), read_object(path("static.json")), read_object(path("comps.json")));
}

DataDocuments DataDocuments::from_analysis(const std::string &analysis_path, const std::string &static_path) {
    // The static file is read first, so a bad static file fails before the analysis is loaded.
    Json static_definitions = read_object(static_path);
    try {
        LocalBundle bundle = load_local_bundle(QString::fromStdString(analysis_path));
        return from_json(bundle.meta, static_definitions, bundle.comps);
    } catch (const UserError &error) {
        // The UserError is rewrapped with the path in front, so callers of every factory catch one
        // exception type.
        throw std::runtime_error(analysis_path + ": " + error.text().toStdString());
    }
}

const std::string *DataDocuments::find(const std::string &name) const {
    auto it = documents_.find(name);
    // The pointer stays valid while this object lives unchanged, since std::map nodes do not move.
    return it == documents_.end() ? nullptr : &it->second;
}

}  // namespace velkor::server
