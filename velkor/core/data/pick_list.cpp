/*
 * Keeps ten optional hero places, with the filled ones packed at the front. set_keys, set_comp and
 * set_saved all build a vector of heroes and pass it through assign(), which empties the list,
 * fills it from place 0, stops at ten and cuts each hero to three items. add() fills the first
 * empty place and remove() shifts the later heroes up, so the packing holds. rows() turns the
 * filled places into saved-lineup rows.
 */
#include "velkor/core/data/pick_list.h"

#include <algorithm>

namespace velkor {

namespace {

// Keeps at most the first three items: five items give the first three, two items stay two.
QStringList first_items(const QStringList &items) { return items.mid(0, PickList::MAX_ITEMS); }

Hero with_items(Hero hero, const QStringList &items) {
    hero.equips = first_items(items);
    return hero;
}

}  // namespace

const std::optional<Hero> &PickList::operator[](size_t index) const {
    // Function-local static, so an index out of range still returns a reference that stays valid.
    static const std::optional<Hero> none;
    return index < slots_.size() ? slots_[index] : none;
}

int PickList::count() const {
    return int(
        std::count_if(slots_.begin(), slots_.end(), [](const std::optional<Hero> &hero) { return hero.has_value(); }));
}

std::vector<Hero> PickList::heroes() const {
    std::vector<Hero> filled;
    for (const std::optional<Hero> &hero : slots_)
        if (hero) filled.push_back(*hero);
    return filled;
}

QStringList PickList::keys() const {
    QStringList filled;
    for (const std::optional<Hero> &hero : slots_)
        if (hero) filled << hero->key;
    return filled;
}

bool PickList::contains(const QString &key) const {
    return std::any_of(slots_.begin(), slots_.end(),
                       [&](const std::optional<Hero> &hero) { return hero && hero->key == key; });
}

void PickList::clear() { slots_.fill(std::nullopt); }

void PickList::assign(std::vector<Hero> heroes) {
    // Clearing first means no hero from the old list is left past the new count.
    clear();
    for (size_t i = 0; i < heroes.size() && i < slots_.size(); ++i) {
        // The items are copied before heroes[i] is moved into with_items; a reference to
        // heroes[i].equips would read a moved-from list there.
        const QStringList items = heroes[i].equips;
        slots_[i] = with_items(std::move(heroes[i]), items);
    }
}

// Example with keep_items false, places [A with items, B] and keys [B, C, A, B], all known: the
// result is B without items, a new C, A without items; the repeated B is dropped.
void PickList::set_keys(const QStringList &keys, const UnitMap &units, bool keep_items) {
    std::vector<Hero> heroes;
    for (const QString &key : known_keys(keys, units)) {
        const auto existing = std::find_if(slots_.begin(), slots_.end(),
                                           [&](const std::optional<Hero> &hero) { return hero && hero->key == key; });
        if (existing != slots_.end())
            heroes.push_back(keep_items ? **existing : with_items(**existing, {}));
        else
            heroes.push_back(hero_from_unit(key, units.value(key)));
    }
    assign(std::move(heroes));
}

void PickList::set_comp(const Comp &comp) { assign(comp.heroes); }

void PickList::set_saved(const SavedLineup &lineup, const UnitMap &units) {
    std::vector<Hero> heroes;
    for (const LineupHero &row : lineup.heroes) {
        // Stops at ten heroes, so any later rows in the file are not read.
        if (heroes.size() == slots_.size()) break;
        // A hero the loaded set no longer knows is skipped; the file keeps it until the next write.
        if (!units.contains(row.key)) continue;
        QStringList items = row.items;
        // Empty item strings are dropped before hero_from_unit cuts the rest to three.
        items.removeAll(QString());
        heroes.push_back(hero_from_unit(row.key, units.value(row.key), items));
    }
    assign(std::move(heroes));
}

void PickList::fill_missing_items(const ItemsByKey &items_by_key) {
    for (std::optional<Hero> &hero : slots_) {
        // Only filled places with no items change; a hero that already has items keeps them.
        if (!hero || !hero->equips.isEmpty()) continue;
        const auto listed = items_by_key.find(hero->key);
        if (listed != items_by_key.end()) hero->equips = first_items(listed->second);
    }
}

bool PickList::add(const Hero &hero) {
    if (contains(hero.key)) return false;
    // Because the filled places are packed, the first empty place lies right after the last hero.
    const auto free = std::find(slots_.begin(), slots_.end(), std::nullopt);
    if (free == slots_.end()) return false;
    *free = with_items(hero, hero.equips);
    return true;
}

bool PickList::remove(int index) {
    if (index < 0 || index >= SIZE || !slots_[size_t(index)]) return false;
    // Example: removing index 1 from [A, B, C] gives [A, C, empty].
    std::move(slots_.begin() + index + 1, slots_.end(), slots_.begin() + index);
    // std::move leaves a moved-from hero in the last place, so it has to be reset to keep that
    // place empty.
    slots_.back().reset();
    return true;
}

bool PickList::set_items(int index, const QStringList &items) {
    if (index < 0 || index >= SIZE || !slots_[size_t(index)]) return false;
    slots_[size_t(index)]->equips = first_items(items);
    return true;
}

std::vector<LineupHero> PickList::rows(bool keep_items) const {
    std::vector<LineupHero> rows;
    for (const std::optional<Hero> &hero : slots_)
        if (hero) rows.push_back({hero->key, keep_items ? hero->equips : QStringList()});
    return rows;
}

Hero PickList::hero_from_unit(const QString &key, const UnitInfo &unit, const QStringList &items) {
    Hero hero;
    hero.key = key;
    hero.name = unit.name;
    hero.cost = unit.cost;
    hero.icon = unit.icon;
    hero.icon2 = unit.icon2;
    // Every hero built from the units map starts at two stars, whatever the unit data holds.
    hero.stars = 2;
    hero.equips = first_items(items);
    hero.traits = unit.traits;
    hero.trait_keys = unit.trait_keys;
    return hero;
}

QStringList PickList::known_keys(const QStringList &keys, const UnitMap &units) {
    QStringList known;
    for (const QString &key : keys) {
        // Stops at ten keys; unknown keys and repeats are skipped without counting toward the ten.
        if (known.size() == SIZE) break;
        if (units.contains(key) && !known.contains(key)) known << key;
    }
    return known;
}

}  // namespace velkor
