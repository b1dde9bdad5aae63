#pragma once

#include <array>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "velkor/core/data/comp_model.h"
#include "velkor/core/data/saved_lineup_store.h"

namespace velkor {

// The pick area's targets: ten places, the filled ones first and in order, each hero the list's
// own copy with at most three items. Every operation keeps that shape.
class PickList {
public:
    static constexpr int SIZE = 10;
    static constexpr int MAX_ITEMS = 3;
    using Slots = std::array<std::optional<Hero>, SIZE>;

    // Place `index` (0 to 9); an index outside the list reads as an empty place.
    const std::optional<Hero> &operator[](size_t index) const;
    Slots::const_iterator begin() const { return slots_.begin(); }
    Slots::const_iterator end() const { return slots_.end(); }

    int count() const;  // filled places
    bool empty() const { return count() == 0; }
    std::vector<Hero> heroes() const;  // the filled places, in order
    QStringList keys() const;
    bool contains(const QString &key) const;

    void clear();
    // The keys the units map knows, repeats dropped (first kept), at most ten. A key already in
    // the list keeps its hero (with its items when `keep_items`, else none); a new one is built
    // from the units map with no items.
    void set_keys(const QStringList &keys, const UnitMap &units, bool keep_items);
    // Copies of the comp's first ten heroes, each with its own items and star level.
    void set_comp(const Comp &comp);
    // The lineup's rows the units map knows, with their non-empty items; unknown heroes are skipped.
    void set_saved(const SavedLineup &lineup, const UnitMap &units);
    // Heroes with no items take the listed ones.
    void fill_missing_items(const ItemsByKey &items_by_key);
    // Adds the hero in the first empty place; false when the list is full or already holds it.
    bool add(const Hero &hero);
    // Empties the place and moves the later heroes up; false when it was empty already.
    bool remove(int index);
    // Replaces the hero's items (at most three are kept); false when the place is empty.
    bool set_items(int index, const QStringList &items);

    // The filled places as saved-lineup rows, with their items when `keep_items`, else none.
    std::vector<LineupHero> rows(bool keep_items) const;

    // A two-star hero of the units map with the given items (at most three).
    static Hero hero_from_unit(const QString &key, const UnitInfo &unit, const QStringList &items = {});
    static QStringList known_keys(const QStringList &keys, const UnitMap &units);

private:
    void assign(std::vector<Hero> heroes);

    Slots slots_{};
};

}  // namespace velkor
