/*
 * Turns a local analysis file into the meta and comps documents the data service publishes, so
 * load_local can pass them through the normal bundle normalisation. load_local_bundle reads and
 * parses the file; convert_analysis builds the meta first, then the comps document, which copies
 * patch, season and updated_at from it. Each composition, in file order, becomes one comp: its
 * rank gives id and tier, rates become rounded percentages, the board and hero items come from the
 * item rankings, and a detail object holds the statistics rows. Numbers go through require_int and
 * require_real, so one malformed value fails the whole conversion.
 */
#include "velkor/core/data/local_bundle.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include "velkor/core/data/data_convert.h"
#include "velkor/core/base/user_error.h"

namespace velkor {

namespace {

const Json NULL_JSON = nullptr;

// The tier of the composition at `rank` (from 0) of `count`: the first bucket whose bound the rank
// fraction does not exceed.
QString _tier_for_rank(long long rank, long long count) {
    // The fraction runs from 0 for the first composition towards 1, e.g. rank 3 of 10 gives 0.3. A
    // count of zero is read as one, and a fraction above every bound gets "C".
    const double fraction = double(rank) / double(std::max<long long>(count, 1));
    for (const TierBucket &bucket : TIER_BUCKETS)
        if (fraction <= bucket.bound) return QString::fromLatin1(bucket.tier);
    return QStringLiteral("C");
}

// 1 to 3, by the highest three-star rate of the composition.
int _difficulty(const Json &composition) {
    double highest = 0.0;
    bool any = false;
    // The first rate is always taken, later ones only when higher; without three-star units the
    // highest stays 0 and the result is 1. A highest rate of 0.3 gives 2, 0.55 gives 3.
    for (const Json &unit : json_array(composition, "three_star_units")) {
        double rate = require_real(unit, "rate");
        if (!any || rate > highest) highest = rate;
        any = true;
    }
    if (highest >= 0.55) return 3;
    if (highest >= 0.25) return 2;
    return 1;
}

// A rate as a percentage, rounded to one decimal.
double _pct(const Json *value) { return round_decimal(require_real(value) * 100.0, 1); }

// A member copied as it stands; null when missing.
Json copied(const Json &object, const char *key) {
    // Keeps the key present in the output, as null, when the source lacks it.
    const Json *value = json_member(object, key);
    return value ? *value : NULL_JSON;
}

// The "id" of an entry that must have one.
QString required_id(const Json &entry) {
    const Json *id = json_member(entry, "id");
    // A missing or null id aborts the conversion; any other value goes through json_text.
    if (!id || id->is_null()) throw UserError(QStringLiteral("分析文件里有条目缺少 id"));
    return json_text(id);
}

// The non-empty "id"s of the first `limit` entries (all when negative), as texts.
Json id_list(const Json &entries, qsizetype limit = -1) {
    Json out = Json::array();
    qsizetype seen = 0;
    for (const Json &entry : entries) {
        // The limit counts entries looked at, not ids kept: limit 3 over ids "a", "", "b", "c"
        // gives "a", "b".
        if (limit >= 0 && seen++ >= limit) break;
        QString id = json_text(entry, "id");
        if (!id.isEmpty()) out.push_back(ustr(id));
    }
    return out;
}

// The non-empty texts of an array.
Json text_list(const Json &values) {
    Json out = Json::array();
    for (const Json &value : values) {
        QString text = json_text(&value);
        if (!text.isEmpty()) out.push_back(ustr(text));
    }
    return out;
}

Json stat_row(const Json &row) {
    Json out = Json::object();
    // The key is copied whatever its type, while count and rate are read strictly and default to
    // 0.
    out["key"] = copied(row, "id");
    out["count"] = require_int(row, "count");
    out["rate"] = require_real(row, "rate");
    return out;
}

Json stat_rows(const Json &rows) {
    Json out = Json::array();
    for (const Json &row : rows) out.push_back(stat_row(row));
    return out;
}

Json build_row(const Json &set) {
    Json out = Json::object();
    Json items = Json::array();
    // The key is the item list as texts; score and place pass through, and the top-four and win
    // rates become one-decimal percentages, e.g. 0.4567 gives 45.7.
    for (const Json &item : json_array(set, "items")) items.push_back(ustr(json_text(&item)));
    out["key"] = std::move(items);
    out["count"] = require_int(set, "count");
    out["rate"] = require_real(set, "rate");
    out["score"] = copied(set, "score");
    out["place"] = copied(set, "avg_placement");
    out["top4"] = _pct(json_member(set, "top4_rate"));
    out["won"] = _pct(json_member(set, "win_rate"));
    return out;
}

QStringList to_list(const Json &texts) {
    QStringList out;
    // Valid only for arrays of strings; callers pass id_list output, which holds texts only.
    for (const Json &t : texts) out.append(qstr(t.get<std::string>()));
    return out;
}

// The board of the most common level that has variants; the first nine common units otherwise.
QStringList best_board(const Json &composition) {
    const Json *best = nullptr;
    double best_rate = 0.0;
    // The level with the highest cluster_rate among those with variants wins; a tie keeps the
    // earlier level.
    for (const Json &level : json_array(composition, "variants_by_level")) {
        if (json_array(level, "variants").empty()) continue;
        double rate = require_real(level, "cluster_rate");
        if (!best || rate > best_rate) {
            best = &level;
            best_rate = rate;
        }
    }
    if (best) {
        // front() is reached only for a level whose variants were checked non-empty.
        const Json &first = json_array(*best, "variants").front();
        QStringList board = to_list(id_list(json_array(first, "board_units")));
        if (!board.isEmpty()) return board;
    }
    // Without a usable variant board, the first nine common units form the board; one without an
    // id throws.
    QStringList board;
    int taken = 0;
    for (const Json &unit : json_array(composition, "common_units")) {
        if (taken++ >= 9) break;
        board.append(required_id(unit));
    }
    return board;
}

struct EmblemCarrier {
    QString unit;
    QStringList items;
};

// The board unit whose emblem build (a special set holding a label emblem) scores best.
std::optional<EmblemCarrier> emblem_carrier(const Json &composition, const QStringList &board) {
    const Json emblems = text_list(json_array(composition, "label_emblems"));
    if (emblems.empty()) return std::nullopt;
    QSet<QString> emblem_keys;
    for (const Json &e : emblems) emblem_keys.insert(qstr(e.get<std::string>()));
    const QSet<QString> on_board(board.begin(), board.end());

    std::optional<EmblemCarrier> carrier;
    double best_score = -1.0;
    long long best_count = -1;
    for (const Json &ranking : json_array(composition, "item_set_rankings")) {
        const QString unit = json_text(ranking, "unit_id");
        // Only units on the board count, unless the board is empty.
        if (unit.isEmpty() || (!board.isEmpty() && !on_board.contains(unit))) continue;
        for (const Json &set : json_array(ranking, "special_item_sets")) {
            const Json &items = json_array(set, "items");
            bool holds_emblem = false;
            for (const Json &item : items)
                if (emblem_keys.contains(json_text(&item))) holds_emblem = true;
            if (!holds_emblem) continue;
            const double score = require_real(set, "score");
            const long long count = require_int(set, "count");
            // A higher score wins, a higher count breaks a score tie, and a full tie keeps the
            // earlier set; the starting -1 lets the first qualifying set scoring above -1 win. The
            // carrier gets the set's first three items.
            if (score > best_score || (score == best_score && count > best_count)) {
                best_score = score;
                best_count = count;
                QStringList first_three;
                for (const Json &item : items) {
                    if (first_three.size() == 3) break;
                    first_three.append(json_text(&item));
                }
                carrier = EmblemCarrier{unit, first_three};
            }
        }
    }
    return carrier;
}

Json hero_entries(const Json &composition, const QStringList &board) {
    QHash<QString, QStringList> items_by_unit;
    // Items come from three sources in rising precedence: each ranking's first item set, then the
    // itemization's top items for units still without items, and last the emblem carrier's set,
    // which replaces what the carrier had. A later ranking of the same unit replaces an earlier
    // one.
    for (const Json &ranking : json_array(composition, "item_set_rankings")) {
        const QString unit = json_text(ranking, "unit_id");
        const Json &sets = json_array(ranking, "item_sets");
        if (unit.isEmpty() || sets.empty()) continue;
        QStringList items;
        for (const Json &item : json_array(sets.front(), "items")) items.append(json_text(&item));
        items_by_unit.insert(unit, items);
    }
    QSet<QString> itemized;
    for (const Json &entry : json_array(composition, "itemization")) {
        const QString unit = json_text(entry, "unit_id");
        if (unit.isEmpty() || itemized.contains(unit)) continue;
        itemized.insert(unit);  // only the unit's first entry counts
        if (!items_by_unit.value(unit).isEmpty()) continue;
        QStringList items;
        int looked = 0;
        // Only the first three top items are looked at, each kept only at a rate of 0.15 or more,
        // so a unit can end with fewer than three items or none.
        for (const Json &top : json_array(entry, "top_items")) {
            if (looked++ >= 3) break;
            if (require_real(top, "rate") >= 0.15) items.append(required_id(top));
        }
        items_by_unit.insert(unit, items);
    }
    if (auto carrier = emblem_carrier(composition, board); carrier && !carrier->items.isEmpty())
        items_by_unit.insert(carrier->unit, carrier->items);

    QHash<QString, double> star_rates;
    for (const Json &unit : json_array(composition, "three_star_units"))
        star_rates.insert(required_id(unit), require_real(unit, "rate"));

    Json heroes = Json::array();
    // Heroes follow board order; one with no item source gets an empty list.
    for (const QString &key : board) {
        Json entry = Json::object();
        entry["key"] = ustr(key);
        // A three-star rate of 0.5 gives 3 stars, 0.49 gives 2; a hero absent from the three-star
        // units gets 2.
        entry["stars"] = star_rates.value(key, 0.0) >= 0.5 ? 3 : 2;
        Json items = Json::array();
        for (const QString &item : items_by_unit.value(key)) items.push_back(ustr(item));
        entry["items"] = std::move(items);
        heroes.push_back(std::move(entry));
    }
    return heroes;
}

Json builds_by_unit(const Json &composition, const char *sets_member, bool skip_empty) {
    Json out = Json::object();
    for (const Json &ranking : json_array(composition, "item_set_rankings")) {
        const QString unit = json_text(ranking, "unit_id");
        if (unit.isEmpty()) continue;
        Json rows = Json::array();
        for (const Json &set : json_array(ranking, sets_member)) rows.push_back(build_row(set));
        // Units without sets keep an empty row list unless skip_empty is set, as for the special
        // builds; a repeated unit replaces its earlier rows.
        if (skip_empty && rows.empty()) continue;
        out[ustr(unit)] = std::move(rows);
    }
    return out;
}

Json detail(const Json &composition) {
    Json out = Json::object();
    out["units"] = stat_rows(json_array(composition, "common_units"));
    out["starUnits"] = stat_rows(json_array(composition, "three_star_units"));
    out["traits"] = stat_rows(json_array(composition, "common_traits"));

    Json equips = Json::object();
    for (const Json &entry : json_array(composition, "itemization")) {
        const QString unit = json_text(entry, "unit_id");
        if (!unit.isEmpty()) equips[ustr(unit)] = stat_rows(json_array(entry, "top_items"));
    }
    out["unitEquips"] = std::move(equips);
    out["builds"] = builds_by_unit(composition, "item_sets", false);
    out["specialBuilds"] = builds_by_unit(composition, "special_item_sets", true);

    Json variants = Json::object();
    for (const Json &level : json_array(composition, "variants_by_level")) {
        const QString board_level = json_text(level, "board_level");
        const Json &options = json_array(level, "variants");
        // Levels are keyed by their board_level text; one without that text or without variants is
        // left out.
        if (board_level.isEmpty() || options.empty()) continue;
        Json flex = Json::array();
        for (const Json &variant : options) {
            Json row = Json::object();
            row["heros"] = id_list(json_array(variant, "flex_units"));
            row["count"] = require_int(variant, "sample_count");
            row["place"] = copied(variant, "avg_placement");
            row["emblems"] = text_list(json_array(variant, "emblems"));
            flex.push_back(std::move(row));
        }
        Json entry = Json::object();
        entry["coreHeros"] = id_list(json_array(level, "core_units"));
        entry["flexHeros"] = std::move(flex);
        variants[ustr(board_level)] = std::move(entry);
    }
    out["variants"] = std::move(variants);

    Json base = Json::object();
    base["count"] = require_int(composition, "sample_count");
    base["place"] = copied(composition, "avg_placement");
    out["base"] = std::move(base);
    return out;
}

}  // namespace

Json build_meta(const Json &analysis) {
    const Json *filters_ptr = json_member(analysis, "filters");
    const Json &filters = filters_ptr ? *filters_ptr : NULL_JSON;
    Json meta = Json::object();
    meta["schema_version"] = PUBLISH_SCHEMA_VERSION;
    meta["analysis_schema_version"] = copied(analysis, "schema_version");
    meta["algorithm_version"] = copied(analysis, "algorithm_version");
    meta["patch"] = copied(filters, "patch");
    const Json *season = json_member(filters, "tft_set_number");
    // The season is an empty text when missing or null, otherwise the value's text.
    meta["season"] = (!season || season->is_null()) ? std::string() : ustr(json_text(season));
    meta["queue_id"] = copied(filters, "queue_id");
    // The sample tier is fixed here, not read from the analysis.
    meta["sample_tier"] = "master+";
    meta["total_matches"] = copied(analysis, "total_matches");
    meta["total_participants"] = copied(analysis, "total_participants");
    meta["updated_at"] = ustr(json_text(analysis, "generated_at"));
    return meta;
}

Json build_comps(const Json &analysis) {
    const Json &compositions = json_array(analysis, "compositions");
    long long participants = require_int(analysis, "total_participants");
    // Zero participants are read as one so the play rate stays finite; 250 samples of 10000
    // participants give 2.5.
    if (participants == 0) participants = 1;
    const long long count = (long long)compositions.size();

    Json comps = Json::array();
    long long rank = 0;
    for (const Json &composition : compositions) {
        const QStringList board = best_board(composition);
        const long long samples = require_int(composition, "sample_count");
        const Json &carry_units = json_array(composition, "carry_units");

        Json comp = Json::object();
        // Ids start at 1 and follow file order, the same rank that picks the tier.
        comp["id"] = rank + 1;
        comp["cluster_id"] = copied(composition, "cluster_id");
        comp["label"] = copied(composition, "label");
        // Label units are the first three signature units, tags the first two common traits, and
        // the carry the first carry unit's id or "" when there is none.
        comp["label_units"] = id_list(json_array(composition, "signature_units"), 3);
        comp["label_emblems"] = text_list(json_array(composition, "label_emblems"));
        comp["tier"] = ustr(_tier_for_rank(rank, count));
        comp["difficulty"] = _difficulty(composition);
        comp["tags"] = id_list(json_array(composition, "common_traits"), 2);
        comp["sample_count"] = samples;
        comp["play_rate"] = round_decimal(100.0 * double(samples) / double(participants), 2);
        comp["place"] = copied(composition, "avg_placement");
        comp["top4"] = _pct(json_member(composition, "top4_rate"));
        comp["won"] = _pct(json_member(composition, "win_rate"));
        comp["carry"] = carry_units.empty() ? std::string() : ustr(required_id(carry_units.front()));
        comp["heroes"] = hero_entries(composition, board);
        comp["detail"] = detail(composition);
        comps.push_back(std::move(comp));
        ++rank;
    }
    return comps;
}

Json build_comps_document(const Json &analysis, const Json &meta) {
    Json document = Json::object();
    document["schema_version"] = PUBLISH_SCHEMA_VERSION;
    // Copied from the meta, so both documents name the same patch, season and update time.
    document["patch"] = copied(meta, "patch");
    document["season"] = copied(meta, "season");
    document["updated_at"] = copied(meta, "updated_at");
    document["comps"] = build_comps(analysis);
    return document;
}

LocalBundle convert_analysis(const Json &analysis) {
    // Anything but a JSON object is refused before any member is read; the meta comes first
    // because the comps document copies from it.
    if (!analysis.is_object()) throw UserError(QStringLiteral("本地分析文件的内容不是 JSON 对象"));
    LocalBundle bundle;
    bundle.meta = build_meta(analysis);
    bundle.comps = build_comps_document(analysis, bundle.meta);
    return bundle;
}

LocalBundle load_local_bundle(const QString &path) {
    // Error messages name only the file, not its full path.
    const QString name = QFileInfo(path).fileName();
    auto bytes = read_file(path);
    if (!bytes) throw UserError(QStringLiteral("无法读取本地分析文件：%1").arg(name));
    auto analysis = parse_json(*bytes);
    if (!analysis) throw UserError(QStringLiteral("本地分析文件不是有效的 JSON：%1").arg(name));
    return convert_analysis(*analysis);
}

}  // namespace velkor
