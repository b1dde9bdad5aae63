#pragma once

#include <vector>

#include <QString>

#include "velkor/core/data/comp_model.h"

namespace velkor {

class ApiClient;

// One trait a set of heroes activates: its key, how many heroes hold it, and the level shown.
struct ActiveTrait {
    QString key;
    int count = 0;
    int active_level = 0;

    bool operator==(const ActiveTrait &) const = default;
};

// The traits the heroes activate, emblems counted, most advanced first. Traits with tiers that
// none is reached are left out; traits without tiers are always shown.
std::vector<ActiveTrait> active_traits(const std::vector<Hero> &heroes, const TraitMap &traits, const ItemMap &items);
std::vector<ActiveTrait> active_traits(const std::vector<Hero> &heroes, const ApiClient &api);

}  // namespace velkor
