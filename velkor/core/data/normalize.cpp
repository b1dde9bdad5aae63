/*
 * Turns the published meta, static-definition and comps documents into the client's typed bundle.
 * normalize_bundle first checks the season against the active set. build_dictionaries then builds
 * the traits, which also fill a name index. Units are resolved through that index and kept only
 * when playable in the active set, and items find the trait they grant through both. Each raw comp
 * is converted against these dictionaries, its detail is reshaped into sorted rows stored by comp
 * id, and the comps are ordered by comp_sort_less; every icon address comes from the shared,
 * mutex-guarded asset base.
 */
#include "velkor/core/data/normalize.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include <QMutex>
#include <QRegularExpression>

#include "velkor/core/base/config.h"
#include "velkor/core/data/data_convert.h"
#include "velkor/core/data/lineup_code.h"
#include "velkor/core/base/user_error.h"

namespace velkor {

namespace {
// Guards asset_base_override, which set_game_asset_base writes and game_asset_base reads, each
// under this lock, so a setter on one thread cannot tear a read on another.
QMutex asset_base_lock;
QString asset_base_override;  // empty: the public CDN
}  // namespace

void set_game_asset_base(const QString &base) {
    // Surrounding whitespace and every trailing slash go, so " mirror// " is stored as "mirror"
    // and appending "/latest/game/" never doubles the slash; a blank input stores empty, which
    // reads back as the default.
    QString trimmed = base.trimmed();
    while (trimmed.endsWith(u'/')) trimmed.chop(1);
    QMutexLocker lock(&asset_base_lock);
    asset_base_override = trimmed;
}

QString game_asset_base() {
    QMutexLocker lock(&asset_base_lock);
    return asset_base_override.isEmpty() ? QString::fromLatin1(GAME_ASSET_CDN_BASE) : asset_base_override;
}

namespace {

// The part of a key after its last "_" (the whole key without one): TFT17_Jhin gives "Jhin".
QString _short_id(const QString &key) {
    // A key ending in "_" gives an empty text, which the title and tag builders then skip.
    const qsizetype underscore = key.lastIndexOf(u'_');
    return underscore < 0 ? key : key.mid(underscore + 1);
}

// The address of a game asset path, lower-cased, with its texture extension read as ".png".
QString _icon_url(const QString &path) {
    // An empty path gives an empty address rather than the bare base.
    if (path.isEmpty()) return {};
    QString lowered = path.toLower();
    // Lowering first lets ".TEX" match too; the replacement applies to every occurrence in the
    // path, not only to the extension at its end.
    lowered.replace(QStringLiteral(".tex"), QStringLiteral(".png"));
    lowered.replace(QStringLiteral(".dds"), QStringLiteral(".png"));
    return game_asset_base() + QStringLiteral("/latest/game/") + lowered;
}

// The item type the comp views group items by: emblem, radiant, artifact, completed or other.
QString _item_type(const QString &key, const QString &name, qsizetype component_count, const QString &grants_trait) {
    // The order of the checks decides ties: an item that grants a trait is "zhuanzhi" even if its
    // key also says Radiant, and "PsyOps_" or "AnimaSquadItem_" keys become "other" before the
    // Radiant and Artifact tests run.
    if (!grants_trait.isEmpty() || key.contains(QStringLiteral("Emblem")) || name.endsWith(QStringLiteral("纹章")))
        return QStringLiteral("zhuanzhi");
    if (key.contains(QStringLiteral("PsyOps_")) || key.contains(QStringLiteral("AnimaSquadItem_")))
        return QStringLiteral("other");
    if (key.contains(QStringLiteral("Radiant")) || name.startsWith(QStringLiteral("光明版")))
        return QStringLiteral("guangming");
    if (key.contains(QStringLiteral("Artifact")) || key.contains(QStringLiteral("Ornn"))) return QStringLiteral("aoen");
    // Any item built from two or more components counts as "common", except for the three listed
    // keys.
    if (component_count >= 2 && !key.contains(QStringLiteral("ForceOfNature")) &&
        !key.contains(QStringLiteral("TacticiansRing")) && !key.contains(QStringLiteral("TacticiansScepter")))
        return QStringLiteral("common");
    return QStringLiteral("other");
}

// A hero of the active set that can be fielded (no summon, no PVE unit).
bool _is_active_playable_unit(const QString &key, const UnitInfo &unit, const QString &season) {
    // All three conditions must hold, and only the last uses the unit itself (its cost and trait
    // names).
    if (season != QString::fromLatin1(ACTIVE_TFT_SET_SEASON)) return false;
    if (set17_code_by_champion(key).isEmpty()) return false;
    return is_set17_playable_hero_key(key, unit.cost, unit.traits);
}

// Display name → trait key, used while building the dictionaries. On a shared name the trait with
// the shorter key wins; on equal length the earlier one stays.
struct TraitNameIndex {
    QHash<QString, QString> key_by_name;

    void offer(const QString &name, const QString &key) {
        // Empty names are never indexed, so a lookup of an empty name always finds nothing.
        // Example: offering "TFT17_Abc" then "TFT17_A" under one name keeps "TFT17_A".
        if (name.isEmpty()) return;
        auto it = key_by_name.find(name);
        if (it == key_by_name.end())
            key_by_name.insert(name, key);
        else if (key.size() < it->size())
            *it = key;
    }
    QString find(const QString &name) const { return key_by_name.value(name); }
};

QStringList texts(const Json &values) {
    QStringList out;
    out.reserve(qsizetype(values.size()));
    for (const Json &value : values) out.append(json_text(&value));
    return out;
}

const Json &set_for_season(const Json &static_document, const QString &season) {
    const Json *sets = json_member(static_document, "sets");
    const Json *set = sets ? json_member(*sets, ustr(season).c_str()) : nullptr;
    // The returned reference points into static_document, which must outlive every use of it.
    if (json_is_absent(set) || (set->is_object() && set->empty()) || !set->is_object())
        throw UserError(QStringLiteral("静态定义缺少 Set %1 数据").arg(season));
    return *set;
}

// Runs before units and items, because both resolve trait names through the index it fills; a
// trait without a name keeps its key as display name but is not indexed.
void build_traits(const Json &set, TraitMap &traits, TraitNameIndex &index) {
    for (const Json &trait : json_array(set, "traits")) {
        const QString key = json_text(trait, "apiName");
        if (key.isEmpty()) continue;
        TraitInfo info;
        const QString name = json_text(trait, "name");
        info.name = name.isEmpty() ? key : name;
        info.icon = _icon_url(json_text(trait, "icon"));
        for (const Json &effect : json_array(trait, "effects")) {
            const long long units = require_int(effect, "minUnits");
            // Effects with zero minUnits add no level, so levels holds only the nonzero thresholds
            // in published order.
            if (units != 0) info.levels.push_back(int(units));
        }
        traits.insert(key, std::move(info));
        index.offer(name, key);
    }
}

void build_units(const Json &set, const QString &season, const TraitNameIndex &index, UnitMap &units) {
    for (const Json &champion : json_array(set, "champions")) {
        const QString key = json_text(champion, "apiName");
        if (key.isEmpty()) continue;
        UnitInfo unit;
        const QString name = json_text(champion, "name");
        unit.name = name.isEmpty() ? key : name;
        const long long cost = require_int(champion, "cost");
        // A zero cost becomes 1; other values are clamped into int range, so cost 5 stays 5.
        unit.cost = cost == 0 ? 1 : int(std::clamp<long long>(cost, INT32_MIN, INT32_MAX));
        unit.traits = texts(json_array(champion, "traits"));
        // Trait names missing from the index are dropped here, so trait_keys can be shorter than
        // traits and is not aligned with it by position.
        for (const QString &trait_name : unit.traits) {
            const QString trait_key = index.find(trait_name);
            if (!trait_key.isEmpty()) unit.trait_keys.append(trait_key);
        }
        const QString square = json_text(champion, "squareIcon"), tile = json_text(champion, "tileIcon");
        unit.icon = _icon_url(square.isEmpty() ? tile : square);
        // icon takes the square art, else the tile art; icon2 is set only when both exist, holding
        // the tile as the alternative.
        unit.icon2 = (!square.isEmpty() && !tile.isEmpty()) ? _icon_url(tile) : QString();
        // Champions that fail the playable check are built and then discarded, which keeps summons
        // and other sets out of every later lookup.
        if (_is_active_playable_unit(key, unit, season)) units.insert(key, std::move(unit));
    }
}

QString granted_trait(const QString &key, const QString &name, const QString &description, const TraitMap &traits,
                      const TraitNameIndex &index) {
    // Three sources are tried in order: the carrier phrase in the description, resolved by display
    // name; then the key pattern, e.g. "TFT17_Item_FooEmblemItem" giving "TFT17_Foo" if that trait
    // exists; then the name with its emblem suffix removed, resolved by display name.
    static const QRegularExpression carrier_text(QStringLiteral("携带者获得【([^】]+)】羁绊"));
    static const QRegularExpression emblem_key(QStringLiteral("^TFT(\\d+)_Item_(.+)EmblemItem$"));
    if (auto match = carrier_text.match(description); match.hasMatch()) {
        QString trait = index.find(match.captured(1));
        if (!trait.isEmpty()) return trait;
    }
    if (auto match = emblem_key.match(key); match.hasMatch()) {
        QString trait = QStringLiteral("TFT") + match.captured(1) + u'_' + match.captured(2);
        if (traits.contains(trait)) return trait;
    }
    static const QString emblem_suffix = QStringLiteral("纹章");
    if (name.endsWith(emblem_suffix)) {
        QString trait = index.find(name.chopped(emblem_suffix.size()));
        if (!trait.isEmpty()) return trait;
    }
    return {};
}

// Items come from the document's top-level "items", not from the set; when a key repeats, its
// first entry wins.
void build_items(const Json &static_document, const TraitMap &traits, const TraitNameIndex &index, ItemMap &items) {
    for (const Json &item : json_array(static_document, "items")) {
        const QString key = json_text(item, "apiName");
        if (key.isEmpty() || items.contains(key)) continue;
        ItemInfo info;
        const QString name = json_text(item, "name");
        info.name = name.isEmpty() ? key : name;
        info.icon = _icon_url(json_text(item, "icon"));
        info.comp = texts(json_array(item, "composition"));
        info.grants_trait = granted_trait(key, info.name, json_text(item, "desc"), traits, index);
        info.type = _item_type(key, info.name, info.comp.size(), info.grants_trait);
        items.insert(key, std::move(info));
    }
}

// Gives nullptr for a non-object or a missing key; the pointer stays valid only while the object
// is not changed.
Json *mutable_member(Json &object, const char *key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Rows sorted by a key, descending, ties in published order. The rows are moved out of `rows`,
// which the caller owns and discards.
template <typename Key, typename KeyOf>
Json sorted_rows(Json *rows, KeyOf key_of) {
    // A missing or non-array member gives an empty array. key_of runs once per row before sorting,
    // so a row whose key cannot be read fails before any row is moved.
    if (!rows || !rows->is_array()) return Json::array();
    std::vector<std::pair<Key, size_t>> order;
    order.reserve(rows->size());
    for (size_t i = 0; i < rows->size(); ++i) order.emplace_back(key_of((*rows)[i]), i);
    // The greater-than comparison sorts descending and the stable sort keeps ties in their
    // original order: counts 3, 5, 3 give 5, then the first 3, then the second.
    std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    Json out = Json::array();
    auto &array = out.get_ref<Json::array_t &>();
    array.reserve(rows->size());
    for (const auto &entry : order) array.push_back(std::move((*rows)[entry.second]));
    return out;
}

Json rows_by_count(Json *rows) {
    return sorted_rows<double>(rows, [](const Json &row) { return require_real(row, "count"); });
}

Json rows_by_score_and_count(Json *rows) {
    // Pairs compare score first and count only on equal scores: (0.9, 10) comes before (0.9, 4),
    // which comes before (0.8, 100).
    return sorted_rows<std::pair<double, double>>(
        rows, [](const Json &row) { return std::pair(require_real(row, "score"), require_real(row, "count")); });
}

template <typename Sort>
Json sorted_map(Json *map, Sort sort) {
    Json out = Json::object();
    if (!map || !map->is_object()) return out;
    // Keys are kept as they are; each member's value is replaced by its sorted rows.
    for (auto it = map->begin(); it != map->end(); ++it) out[it.key()] = sort(&it.value());
    return out;
}

Json normalized_variants(Json *variants) {
    Json out = Json::object();
    if (!variants || !variants->is_object()) return out;
    for (auto it = variants->begin(); it != variants->end(); ++it) {
        Json &value = it.value();
        if (!value.is_object()) continue;
        // Other members pass through; the two sequences are filled in and flexHeros sorted.
        Json flex = rows_by_count(mutable_member(value, "flexHeros"));
        Json entry = std::move(value);
        Json *core = mutable_member(entry, "coreHeros");
        if (!core || !core->is_array()) entry["coreHeros"] = Json::array();
        entry["flexHeros"] = std::move(flex);
        out[it.key()] = std::move(entry);
    }
    return out;
}

// Takes the source by value so rows can be moved rather than copied. Every output member is always
// present, empty when the source lacks it, so readers need no presence checks.
CompDetail normalize_owned_detail(Json source) {
    if (!source.is_object()) source = Json::object();
    CompDetail out = Json::object();
    out["units"] = rows_by_count(mutable_member(source, "units"));
    out["starUnits"] = rows_by_count(mutable_member(source, "starUnits"));
    out["traits"] = rows_by_count(mutable_member(source, "traits"));
    out["unitEquips"] = sorted_map(mutable_member(source, "unitEquips"), rows_by_count);
    out["builds"] = sorted_map(mutable_member(source, "builds"), rows_by_score_and_count);
    out["specialBuilds"] = sorted_map(mutable_member(source, "specialBuilds"), rows_by_score_and_count);
    out["variants"] = normalized_variants(mutable_member(source, "variants"));
    Json *base = mutable_member(source, "base");
    // A missing or non-object base becomes an empty object.
    out["base"] = base && base->is_object() ? std::move(*base) : Json::object();
    return out;
}

}  // namespace

QString season_mismatch_message(const QString &season) {
    // An empty season is shown as "?".
    return QStringLiteral("数据赛季不匹配：当前客户端固定为 Set %1，服务器返回 Set %2")
        .arg(QString::fromLatin1(ACTIVE_TFT_SET_SEASON), season.isEmpty() ? QStringLiteral("?") : season);
}

// Traits, then units, then items must run in this order, since each step reads what the earlier
// ones built; the maps are filled while mutable, then handed over as shared const maps.
GameDictionaries build_dictionaries(const Json &static_document, const QString &season) {
    const Json &set = set_for_season(static_document, season);
    auto traits = std::make_shared<TraitMap>();
    auto units = std::make_shared<UnitMap>();
    auto items = std::make_shared<ItemMap>();
    TraitNameIndex index;
    build_traits(set, *traits, index);
    build_units(set, season, index, *units);
    if (units->empty()) throw UserError(QStringLiteral("静态定义里没有可用的 Set %1 英雄").arg(season));
    build_items(static_document, *traits, index, *items);
    GameDictionaries dictionaries;
    dictionaries.units = std::move(units);
    dictionaries.traits = std::move(traits);
    dictionaries.items = std::move(items);
    return dictionaries;
}

namespace {

// The first two label heroes' names (else the label, else "未命名阵容"), then up to two emblems.
QString _comp_title(const Json &raw, const GameDictionaries &dictionaries) {
    QStringList names;
    // Every label hero contributes a name, but only the first two are joined; the label text is
    // used only when no hero gave a name at all.
    for (const Json &value : json_array(raw, "label_units")) {
        const QString key = json_text(&value);
        const UnitInfo *unit = dictionaries.units->find(key);
        const QString name = unit ? unit->name : _short_id(key);
        if (!name.isEmpty()) names.append(name);
    }
    QString title = names.mid(0, 2).join(u' ');
    if (names.isEmpty()) title = json_text(raw, "label");
    if (title.isEmpty()) title = QStringLiteral("未命名阵容");

    QStringList emblems;
    for (const Json &value : json_array(raw, "label_emblems")) {
        if (emblems.size() == 2) break;
        const QString key = json_text(&value);
        const ItemInfo *item = dictionaries.items->find(key);
        if (item && !item->name.isEmpty()) {
            emblems.append(item->name);
        } else {
            // A key missing from the dictionary loses its prefix and a trailing "EmblemItem" (ten
            // characters) before the suffix is added, so "TFT17_Item_FooEmblemItem" becomes "Foo"
            // plus the suffix.
            QString base = _short_id(key);
            if (base.endsWith(QStringLiteral("EmblemItem"))) base.chop(10);
            emblems.append(base + QStringLiteral("纹章"));
        }
    }
    if (emblems.isEmpty()) return title;
    return title + QStringLiteral(" · ") + emblems.join(u'+');
}

// One published comp; throws UserError for a missing id or a number that is not one.
Comp _normalize_comp(const Json &raw, const GameDictionaries &dictionaries) {
    Comp comp;
    const Json *id = json_member(raw, "id");
    // A missing or null id throws; so does one json_to_int cannot read, and the message then
    // quotes its text.
    if (!id || id->is_null()) throw UserError(QStringLiteral("阵容数据缺少 id"));
    auto id_value = json_to_int(id);
    if (!id_value) throw UserError(QStringLiteral("阵容 id 无法识别：%1").arg(json_text(id)));
    comp.id = *id_value;

    const UnitMap &units = *dictionaries.units;
    for (const Json &raw_hero : json_array(raw, "heroes")) {
        if (!raw_hero.is_object()) continue;
        const QString key = json_text(raw_hero, "key");
        const UnitInfo *unit = units.find(key);
        // Heroes that are not objects, or that are absent from the unit dictionary, are dropped
        // without error.
        if (!unit) continue;
        Hero hero;
        hero.key = key;
        hero.name = unit->name.isEmpty() ? key : unit->name;
        hero.cost = unit->cost == 0 ? 1 : unit->cost;
        hero.icon = unit->icon;
        hero.icon2 = unit->icon2;
        const long long stars = require_int(raw_hero, "stars");
        // A star count of zero becomes 2; other values are clamped into int range.
        hero.stars = stars == 0 ? 2 : int(std::clamp<long long>(stars, INT32_MIN, INT32_MAX));
        hero.equips = texts(json_array(raw_hero, "items"));
        hero.traits = unit->traits;
        hero.trait_keys = unit->trait_keys;
        comp.heroes.push_back(std::move(hero));
    }
    // Heroes are ordered by cost ascending, then by name in code-point order; equal cost and name
    // keep their published order.
    std::stable_sort(comp.heroes.begin(), comp.heroes.end(), [](const Hero &a, const Hero &b) {
        if (a.cost != b.cost) return a.cost < b.cost;
        return codepoint_less(a.name, b.name);
    });

    comp.title = _comp_title(raw, dictionaries);
    for (const Json &value : json_array(raw, "tags")) {
        const QString key = json_text(&value);
        const TraitInfo *trait = dictionaries.traits->find(key);
        const QString name = trait ? trait->name : _short_id(key);
        if (!name.isEmpty()) comp.tags.append(name);
    }

    QStringList keys;
    for (const Hero &hero : comp.heroes) keys.append(hero.key);
    try {
        // The planner code is built from the sorted hero keys; when encoding fails, the comp is
        // still published, with an empty code.
        comp.jcc_code = encode_set17_team_planner_code(keys);
    } catch (const LineupCodeError &) {
        comp.jcc_code.clear();
    }

    const QString tier = json_text(raw, "tier");
    // Defaults for missing or zero values: tier "C", difficulty 2, place 8.0; sample_count and the
    // rates have none.
    comp.tier = tier.isEmpty() ? QStringLiteral("C") : tier;
    const long long difficulty = require_int(raw, "difficulty");
    comp.difficulty = difficulty == 0 ? 2 : int(std::clamp<long long>(difficulty, INT32_MIN, INT32_MAX));
    comp.play_rate = require_real(raw, "play_rate");
    comp.won = require_real(raw, "won");
    comp.top4 = require_real(raw, "top4");
    const double place = require_real(raw, "place");
    comp.place = place == 0.0 ? 8.0 : place;
    comp.sample_count = require_int(raw, "sample_count");
    comp.carry = json_text(raw, "carry");
    return comp;
}

// A copy of a comp's detail, normalised; an absent one gives the empty shapes.
CompDetail _normalize_detail(const Json *detail) { return normalize_owned_detail(detail ? *detail : Json::object()); }

}  // namespace

double comp_recommendation(const Comp &comp) {
    // Negative sample counts count as zero. Reliability reaches 1 at 500 samples or more.
    const double samples = double(std::max<long long>(0, comp.sample_count));
    const double reliability = std::min(1.0, std::sqrt(samples / 500.0));
    // Placement is pulled toward 4.5 less strongly the larger the sample. Example: place 3.5 with
    // 125 samples gives reliability 0.5 and factor 0.825, so 3.675; with top4 60 the result is
    // 3.555. With no samples the factor is 0.65, so 3.85.
    const double adjusted = 4.5 + (comp.place - 4.5) * (0.65 + 0.35 * reliability);
    return adjusted - comp.top4 * 0.002;
}

int tier_rank(const QString &tier) {
    static const QHash<QString, int> ranks = {{QStringLiteral("S"), 0},
                                              {QStringLiteral("A"), 1},
                                              {QStringLiteral("B"), 2},
                                              {QStringLiteral("C"), 3},
                                              {QStringLiteral("D"), 4}};
    // An unknown or empty tier ranks 99, after D.
    return ranks.value(tier, 99);
}

bool comp_sort_less(const Comp &a, const Comp &b) {
    auto key = [](const Comp &c) {
        // The tuple compares member by member, so a lower value sorts first. top4 and play_rate
        // are negated so higher rates sort first, and doubles must match exactly before the title,
        // in code-point order, decides.
        return std::tuple(tier_rank(c.tier), comp_recommendation(c), c.place, -c.top4, -c.play_rate);
    };
    const auto ka = key(a), kb = key(b);
    if (ka != kb) return ka < kb;
    return codepoint_less(a.title, b.title);
}

namespace {

template <typename CompsDocument>
NormalizedBundle normalize_any(const Json &meta, const Json &static_document, CompsDocument &comps_document,
                               const QString &source) {
    // The season is checked before the static document is read, so a mismatched bundle fails with
    // the season message rather than with a missing-set error.
    const QString season = json_text(meta, "season");
    if (season != QString::fromLatin1(ACTIVE_TFT_SET_SEASON)) throw UserError(season_mismatch_message(season));

    NormalizedBundle result;
    result.dictionaries = build_dictionaries(static_document, season);

    auto details = std::make_shared<DetailMap>();
    std::vector<Comp> &comps = result.bundle.comps;
    const Json *raw_comps = json_member(comps_document, "comps");
    if (raw_comps && raw_comps->is_array()) {
        comps.reserve(raw_comps->size());
        for (size_t i = 0; i < raw_comps->size(); ++i) {
            auto &raw = comps_document["comps"][i];
            Comp comp = _normalize_comp(raw, result.dictionaries);
            CompDetail detail;
            // CompsDocument is deduced as const Json or Json, and this branch picks between
            // copying the detail and moving it out of the document.
            if constexpr (std::is_const_v<CompsDocument>) {
                detail = _normalize_detail(json_member(raw, "detail"));
            } else {
                Json *member = mutable_member(raw, "detail");
                detail = normalize_owned_detail(member ? std::move(*member) : Json::object());
            }
            (*details)[comp.id] = std::make_shared<const CompDetail>(std::move(detail));
            comps.push_back(std::move(comp));
        }
    }
    // The comps are sorted only after all of them are collected; the stable sort keeps published
    // order among comps whose keys are fully equal.
    std::stable_sort(comps.begin(), comps.end(), comp_sort_less);
    result.details = std::move(details);

    BundleSummary &summary = result.bundle.summary;
    summary.patch = json_text(meta, "patch");
    summary.season = season;
    summary.sample_label = QStringLiteral("大师+");
    summary.total_matches = require_int(meta, "total_matches");
    summary.updated_at = json_text(meta, "updated_at");
    summary.source = source;
    // The bundle is marked as sample data when algorithm_version starts with "sample".
    summary.sample = json_text(meta, "algorithm_version").startsWith(QStringLiteral("sample"));
    return result;
}

}  // namespace

NormalizedBundle normalize_bundle(const Json &meta, const Json &static_document, const Json &comps_document,
                                  const QString &source) {
    return normalize_any(meta, static_document, comps_document, source);
}

NormalizedBundle normalize_bundle(const Json &meta, const Json &static_document, Json &&comps_document,
                                  const QString &source) {
    // Inside this overload comps_document is an lvalue of type Json, so normalize_any takes its
    // non-const branch and moves the details.
    return normalize_any(meta, static_document, comps_document, source);
}

}  // namespace velkor
