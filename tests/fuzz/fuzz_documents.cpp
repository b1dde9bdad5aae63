// libFuzzer target: arbitrary bytes as an analysis file, as a published comps document beside a
// valid static document, and as a saved-lineups file.
#include <cstddef>
#include <cstdint>

#include <QFile>
#include <QTemporaryDir>

#include "velkor/core/base/json_io.h"
#include "velkor/core/data/saved_lineup_store.h"
#include "velkor/core/data/local_bundle.h"
#include "velkor/core/data/normalize.h"
#include "velkor/core/base/user_error.h"

namespace {

// Fixed static document with one set, "17", holding one trait, two champions that both carry it
// and one emblem item, so that only the fuzzed bytes vary between runs of both normalizing paths.
const velkor::Json &static_document() {
    // Function-local static: built on the first call and reused for every later input.
    static const velkor::Json doc = {
        {"sets",
         {{"17",
           {{"traits", {{{"apiName", "TFT17_DarkStar"}, {"name", "暗星"}, {"effects", {{{"minUnits", 2}}}}}}},
            {"champions",
             {{{"apiName", "TFT17_Jhin"}, {"name", "烬"}, {"cost", 4}, {"traits", {"暗星"}}},
              {{"apiName", "TFT17_Jinx"}, {"name", "金克丝"}, {"cost", 2}, {"traits", {"暗星"}}}}}}}}},
        {"items", {{{"apiName", "TFT17_Item_DarkStarEmblemItem"}, {"name", "暗星纹章"}}}}};
    return doc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // Only bytes that parse_json accepts reach the two normalizing paths; the saved-lineups path
    // below runs for every input, parsed or not.
    if (auto document = velkor::parse_json(bytes)) {
        try {
            // Each path catches only UserError, so any other exception escaping from conversion or
            // normalizing ends the run as a finding.
            velkor::LocalBundle bundle = velkor::convert_analysis(*document);
            velkor::normalize_bundle(bundle.meta, static_document(), bundle.comps, "local:fuzz");
        } catch (const velkor::UserError &) {}
        try {
            // The parsed document goes in directly as the comps part, with a minimal meta whose
            // season "17" matches the static document's only set.
            velkor::normalize_bundle({{"season", "17"}}, static_document(), *document, "server");
        } catch (const velkor::UserError &) {}
    }
    // Static so that one directory serves the whole fuzzing run; the file is truncated and
    // rewritten for each input, so a load never sees bytes left by an earlier one.
    static QTemporaryDir dir;
    const QString path = dir.filePath("saved_lineups.json");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(bytes);
        file.close();
        // The loaded list is discarded; only a crash or a hang inside load counts.
        velkor::SavedLineupStore(path).load();
    }
    return 0;
}
