/*
 * Computes the traits a lineup activates. Each hero counts once per trait, whether the trait comes
 * from its own keys or from an equipped item that grants it. Each trait's count is then matched
 * against its level thresholds. Traits with thresholds, none of which is reached, are dropped. The
 * rest are sorted by tier reached, then count, then display name.
 */
#include "velkor/core/data/active_traits.h"

#include <algorithm>
#include <map>
#include <set>

#include "velkor/core/data/api_client.h"

namespace velkor {

std::vector<ActiveTrait> active_traits(const std::vector<Hero> &heroes, const TraitMap &traits, const ItemMap &items) {
    std::map<QString, int> counts;
    std::vector<QString> order;  // first appearance, for a stable result among full ties
    for (const Hero &hero : heroes) {
        // The set removes duplicates, so a hero with trait X that also carries an item granting X
        // adds one to X, not two.
        std::set<QString> held(hero.trait_keys.begin(), hero.trait_keys.end());
        for (const QString &item_key : hero.equips) {
            const ItemInfo *item = items.find(item_key);
            if (item && !item->grants_trait.isEmpty()) held.insert(item->grants_trait);
        }
        for (const QString &key : held) {
            if (counts[key]++ == 0) order.push_back(key);
        }
    }
    struct Row {
        ActiveTrait trait;
        int tier = 0;
        QString name;
    };
    std::vector<Row> rows;
    for (const QString &key : order) {
        const int count = counts[key];
        const TraitInfo *definition = traits.find(key);
        // For example, levels {2,4,6} with count 5 give tier 2 and active_level 4; best takes the
        // maximum, so unsorted levels work too. A trait with no definition or no levels keeps tier
        // 0 and shows its count.
        const std::vector<int> levels = definition ? definition->levels : std::vector<int>{};
        int tier = 0;
        int best = 0;
        for (int level : levels) {
            if (count >= level) {
                ++tier;
                best = std::max(best, level);
            }
        }
        if (!levels.empty() && tier == 0) continue;
        const QString name = definition && !definition->name.isEmpty() ? definition->name : key;
        rows.push_back({{key, count, tier > 0 ? best : count}, tier, name});
    }
    // Because the sort is stable, rows tied on tier, count and name keep their first-appearance
    // order.
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        if (a.tier != b.tier) return a.tier > b.tier;
        if (a.trait.count != b.trait.count) return a.trait.count > b.trait.count;
        return a.name < b.name;  // by UTF-16 code unit
    });
    std::vector<ActiveTrait> result;
    result.reserve(rows.size());
    for (Row &row : rows) result.push_back(std::move(row.trait));
    return result;
}

std::vector<ActiveTrait> active_traits(const std::vector<Hero> &heroes, const ApiClient &api) {
    // The returned handles are kept alive in locals while the maps they point to are read.
    const auto traits = api.traits();
    const auto items = api.items();
    return active_traits(heroes, *traits, *items);
}

}  // namespace velkor
