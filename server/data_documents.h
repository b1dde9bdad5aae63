#pragma once

#include <map>
#include <string>

#include "velkor/core/base/json_io.h"

namespace velkor::server {

// The three documents of the data service, "meta.json", "static.json" and "comps.json", held as
// the bytes that are served.
class DataDocuments {
public:
    DataDocuments() = default;

    // From a folder of published documents (all three must be there).
    static DataDocuments from_published_dir(const std::string &dir);
    // Published from an analysis file with the program's own analysis conversion, beside a file
    // of static definitions.
    static DataDocuments from_analysis(const std::string &analysis_path, const std::string &static_path);
    // From documents already in memory.
    static DataDocuments from_json(const Json &meta, const Json &static_definitions, const Json &comps);

    bool empty() const { return documents_.empty(); }
    // The served bytes of a document name, or nullptr.
    const std::string *find(const std::string &name) const;

private:
    std::map<std::string, std::string> documents_;
};

}  // namespace velkor::server
