#pragma once

#include <map>
#include <memory>
#include <vector>

#include <QString>
#include <QStringList>

#include "velkor/core/base/json_io.h"
#include "velkor/core/base/ordered_map.h"

namespace velkor {

// A playable hero of the active set, from the static definitions.
struct UnitInfo {
    QString name;
    int cost = 0;
    QStringList traits;      // display names
    QStringList trait_keys;  // keys of those names that are known traits
    QString icon;
    QString icon2;  // "" when none
};

struct TraitInfo {
    QString name;
    QString icon;
    std::vector<int> levels;  // unit counts at which the tiers activate, in document order
};

struct ItemInfo {
    QString name;
    QString icon;
    QStringList comp;      // component item keys
    QString grants_trait;  // trait key or ""
    QString type;          // "zhuanzhi", "guangming", "aoen", "common" or "other"
};

// A name short enough for a small tile: at most two characters, leaving out a trailing "纹章" (an
// emblem reads by its trait's name).
inline QString short_display_name(const QString &name) {
    QString text = name;
    if (text.endsWith(QStringLiteral("纹章")) && text.size() > 2) text.chop(2);
    return text.left(2);
}

using UnitMap = OrderedMap<UnitInfo>;
using TraitMap = OrderedMap<TraitInfo>;
using ItemMap = OrderedMap<ItemInfo>;

// The normalised detail of a comp: a JSON object with the keys "units", "starUnits", "traits",
// "unitEquips", "builds", "specialBuilds", "variants" and "base"; rows keep all their published
// members and are sorted for display.
using CompDetail = Json;
using CompDetailPtr = std::shared_ptr<const CompDetail>;
using DetailMap = std::map<long long, CompDetailPtr>;

struct Hero {
    QString key;
    QString name;
    int cost = 1;
    QString icon;
    QString icon2;
    int stars = 2;
    QStringList equips;
    QStringList traits;
    QStringList trait_keys;
};

struct Comp {
    long long id = 0;
    QString title;
    QString tier;
    int difficulty = 2;
    QStringList tags;
    double play_rate = 0.0;
    double won = 0.0;
    double top4 = 0.0;
    double place = 8.0;
    long long sample_count = 0;
    QString carry;
    QString jcc_code;          // "" when no code can be made
    std::vector<Hero> heroes;  // by cost, then name
    CompDetailPtr detail;      // filled in later from the client's detail map
};

// Recommended items of imported heroes, by hero key (at most three item keys each).
using ItemsByKey = std::map<QString, QStringList>;

// What every load returns beside the comps.
struct BundleSummary {
    QString patch;
    QString season;
    QString sample_label;
    long long total_matches = 0;
    QString updated_at;
    QString source;       // "server", "cache" or "local:" + file name
    bool sample = false;  // made-up comps for trying the program ("algorithm_version" "sample-…")
};

struct CompBundle {
    BundleSummary summary;
    std::vector<Comp> comps;  // ranked
};

}  // namespace velkor
