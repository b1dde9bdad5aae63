#pragma once

#include <memory>
#include <tuple>

#include <QHash>
#include <QString>

#include "velkor/core/data/comp_model.h"
#include "velkor/core/base/json_io.h"

namespace velkor {

// Base address of the public game-asset CDN; icon URLs are this + "/latest/game/" + asset path.
inline constexpr const char *GAME_ASSET_CDN_BASE = "https://raw.communitydragon.org";

// The base address icon URLs are built from: GAME_ASSET_CDN_BASE unless a mirror was set. Set it
// once at start, before any bundle is normalised; an empty text restores the default.
void set_game_asset_base(const QString &base);
QString game_asset_base();

// The hero, trait and item dictionaries of one static document.
struct GameDictionaries {
    std::shared_ptr<const UnitMap> units = std::make_shared<UnitMap>();
    std::shared_ptr<const TraitMap> traits = std::make_shared<TraitMap>();
    std::shared_ptr<const ItemMap> items = std::make_shared<ItemMap>();
};

// A whole bundle, normalised: what a load returns and what the client publishes afterwards.
struct NormalizedBundle {
    CompBundle bundle;
    GameDictionaries dictionaries;
    std::shared_ptr<const DetailMap> details;
};

// Checks the season, builds the dictionaries, normalises and ranks every comp and collects the
// details. Throws UserError (season mismatch, static definitions without the set or its heroes,
// a comp without id, a number that is not one).
NormalizedBundle normalize_bundle(const Json &meta, const Json &static_document, const Json &comps_document,
                                  const QString &source);
// The same, taking the comps document over: its details are moved rather than copied.
NormalizedBundle normalize_bundle(const Json &meta, const Json &static_document, Json &&comps_document,
                                  const QString &source);

// The season message for a bundle of another set ("?" for an empty season).
QString season_mismatch_message(const QString &season);

// The hero, trait and item dictionaries of the season's set. Throws UserError when the static
// document has no such set or no playable hero in it.
GameDictionaries build_dictionaries(const Json &static_document, const QString &season);

// The recommendation value of the sort key: the average placement pulled toward 4.5 for small
// samples, less a small bonus for the top-four rate.
double comp_recommendation(const Comp &comp);
int tier_rank(const QString &tier);
// The comp sort key (smaller first): tier, recommendation, placement, top four, play rate, title.
bool comp_sort_less(const Comp &a, const Comp &b);

}  // namespace velkor
