/*
 * Turns saved lineups into a JSON document {"lineups": [...]} and back. Each entry holds name,
 * source_comp_id and heroes, and each hero holds key and items. load() drops bad parts one by one
 * and never throws. save() builds the whole document and writes it out in one call.
 */
#include "velkor/core/data/saved_lineup_store.h"

#include <QDir>

#include "velkor/core/base/config.h"
#include "velkor/core/base/json_io.h"

namespace velkor {

namespace {

// Returns nothing for an entry that is not an object or whose trimmed name is empty. Inside an
// entry, heroes that are not objects or have no key are skipped, and item values that are not
// strings or are empty are skipped.
std::optional<SavedLineup> read_lineup(const Json &entry) {
    if (!entry.is_object()) return std::nullopt;
    SavedLineup lineup;
    lineup.name = json_text(entry, "name").trimmed();
    if (lineup.name.isEmpty()) return std::nullopt;

    const Json *heroes = json_member(entry, "heroes");
    if (heroes && heroes->is_array()) {
        for (const Json &hero : *heroes) {
            // The limits of ten heroes and three items are applied while reading, so a longer list
            // in the file is cut here.
            if (int(lineup.heroes.size()) == SAVED_LINEUP_MAX_HEROES) break;
            if (!hero.is_object()) continue;
            LineupHero kept;
            kept.key = json_text(hero, "key");
            if (kept.key.isEmpty()) continue;
            const Json *items = json_member(hero, "items");
            if (items && items->is_array()) {
                for (const Json &item : *items) {
                    if (kept.items.size() == SAVED_LINEUP_MAX_ITEMS) break;
                    if (item.is_string() && !item.get_ref<const std::string &>().empty())
                        kept.items.append(qstr(item.get_ref<const std::string &>()));
                }
            }
            lineup.heroes.push_back(std::move(kept));
        }
    }

    const Json *source = json_member(entry, "source_comp_id");
    // A missing or null source_comp_id leaves the optional empty.
    if (source && !source->is_null()) lineup.source_comp_id = json_to_int(source);
    return lineup;
}

Json lineup_json(const SavedLineup &lineup) {
    Json out = Json::object();
    out["name"] = ustr(lineup.name);
    // An absent source id is written as JSON null, which read_lineup turns back into an empty
    // optional.
    out["source_comp_id"] = lineup.source_comp_id ? Json(*lineup.source_comp_id) : Json(nullptr);
    Json heroes = Json::array();
    for (const LineupHero &hero : lineup.heroes) {
        Json items = Json::array();
        for (const QString &item : hero.items) items.push_back(ustr(item));
        Json entry = Json::object();
        entry["key"] = ustr(hero.key);
        entry["items"] = std::move(items);
        heroes.push_back(std::move(entry));
    }
    out["heroes"] = std::move(heroes);
    return out;
}

}  // namespace

QString default_lineups_path() { return QDir(config().app_data_dir).filePath(QStringLiteral("saved_lineups.json")); }

// An empty path falls back to saved_lineups.json in the configured app data folder.
SavedLineupStore::SavedLineupStore(QString path) : path_(path.isEmpty() ? default_lineups_path() : std::move(path)) {}

std::vector<SavedLineup> SavedLineupStore::load() const {
    std::vector<SavedLineup> lineups;
    auto bytes = read_file(path_);
    // A missing file, text that does not parse, or a missing or non-array "lineups" member each
    // return the empty list.
    if (!bytes) return lineups;
    auto document = parse_json(*bytes);
    if (!document) return lineups;
    const Json *entries = json_member(*document, "lineups");
    if (!entries || !entries->is_array()) return lineups;
    for (const Json &entry : *entries)
        if (auto lineup = read_lineup(entry)) lineups.push_back(std::move(*lineup));
    return lineups;
}

void SavedLineupStore::save(const std::vector<SavedLineup> &lineups) const {
    Json entries = Json::array();
    for (const SavedLineup &lineup : lineups) entries.push_back(lineup_json(lineup));
    Json document = Json::object();
    document["lineups"] = std::move(entries);
    // The whole list is written every time, so the file holds exactly the lineups passed in.
    write_file_atomic(path_, dump_json_pretty(document));
}

}  // namespace velkor
