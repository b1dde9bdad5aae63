/*
 * Holds the published comps, the saved lineups read from the store, and copies of the current comp
 * and current saved lineup. Each change to the saved lineups builds a complete new list and passes
 * it to write(), which saves it to the store before replacing the list in memory. The current comp
 * is a copy, so set_detail updates both the listed comp and that copy. Choosing a comp ends the
 * saved choice; choosing a saved lineup makes its source comp current when that comp is listed.
 */
#include "velkor/core/data/selection.h"

#include <algorithm>

#include "velkor/core/data/lineup_code.h"

namespace velkor {

namespace {

// Returns a copy of the list without the named lineup; saving uses it to replace an entry and
// deleting uses it to drop one.
std::vector<SavedLineup> without(const std::vector<SavedLineup> &lineups, const QString &name) {
    std::vector<SavedLineup> kept;
    for (const SavedLineup &lineup : lineups)
        if (lineup.name != name) kept.push_back(lineup);
    return kept;
}

}  // namespace

// store_ is declared before saved_lineups_, so it is built first and can be read here.
Selection::Selection(SavedLineupStore store) : store_(std::move(store)), saved_lineups_(store_.load()) {}

void Selection::set_comps(std::vector<Comp> comps) { comps_ = std::move(comps); }

const Comp *Selection::comp_by_id(long long comp_id) const {
    const auto found = std::find_if(comps_.begin(), comps_.end(), [&](const Comp &comp) { return comp.id == comp_id; });
    return found == comps_.end() ? nullptr : &*found;
}

const Comp *Selection::choose_comp(std::optional<long long> comp_id) {
    // With no comps, nullptr is returned and the current choice stays unchanged.
    if (comps_.empty()) return nullptr;
    const Comp *chosen = comp_id ? comp_by_id(*comp_id) : nullptr;
    // An id that is absent or not listed falls back to the first comp: with ids [7, 9], asking for
    // 4 chooses 7.
    if (!chosen) chosen = &comps_.front();
    current_comp_ = *chosen;
    current_saved_.reset();
    return chosen;
}

bool Selection::choose_saved(const QString &name) {
    const auto found = std::find_if(saved_lineups_.begin(), saved_lineups_.end(),
                                    [&](const SavedLineup &lineup) { return lineup.name == name; });
    if (found == saved_lineups_.end()) return false;
    current_saved_ = *found;
    // Cleared first, so a source comp that is not listed leaves no current comp behind.
    current_comp_.reset();
    if (current_saved_->source_comp_id)
        if (const Comp *source = comp_by_id(*current_saved_->source_comp_id)) current_comp_ = *source;
    return true;
}

void Selection::set_detail(long long comp_id, const CompDetailPtr &detail) {
    // A data reload may have replaced the list meanwhile: the detail goes to the comp of that id
    // in the list as it is now.
    for (Comp &comp : comps_)
        if (comp.id == comp_id) comp.detail = detail;
    if (current_comp_ && current_comp_->id == comp_id) current_comp_->detail = detail;
}

std::pair<const Comp *, int> Selection::comp_for_code(const QString &text) const {
    const QString code = normalize_lineup_code(text);
    if (code.isEmpty()) return {nullptr, 0};
    std::vector<const Comp *> matches;
    for (const Comp &comp : comps_)
        if (!comp.jcc_code.isEmpty() && normalize_lineup_code(comp.jcc_code) == code) matches.push_back(&comp);
    // Example: three comps share the code and the current comp is the second of them, so the
    // result is that comp with a count of 3.
    if (matches.empty()) return {nullptr, 0};
    const int count = int(matches.size());
    if (current_comp_)
        for (const Comp *match : matches)
            if (match->id == current_comp_->id) return {match, count};
    return {matches.front(), count};
}

void Selection::write(std::vector<SavedLineup> lineups) {
    // current_saved_ is not touched by write, so callers change it only after this line returns.
    store_.save(lineups);  // throws before anything in memory changed
    saved_lineups_ = std::move(lineups);
}

void Selection::save_lineup(SavedLineup lineup) {
    std::vector<SavedLineup> updated = without(saved_lineups_, lineup.name);
    // Removing the old entry and then appending the new one moves a replaced lineup to the end.
    updated.push_back(std::move(lineup));
    write(std::move(updated));
}

void Selection::delete_lineup(const QString &name) {
    write(without(saved_lineups_, name));
    if (current_saved_ && current_saved_->name == name) current_saved_.reset();
}

bool Selection::has_saved(const QString &name) const {
    return std::any_of(saved_lineups_.begin(), saved_lineups_.end(),
                       [&](const SavedLineup &lineup) { return lineup.name == name; });
}

void Selection::rename_lineup(const QString &old_name, const QString &new_name) {
    // These checks repeat the caller's own checks, so a direct call cannot create two lineups with
    // the same name.
    if (new_name.isEmpty() || new_name == old_name || has_saved(new_name) || !has_saved(old_name)) return;
    std::vector<SavedLineup> updated = saved_lineups_;
    for (SavedLineup &lineup : updated)
        if (lineup.name == old_name) lineup.name = new_name;
    write(std::move(updated));
    if (current_saved_ && current_saved_->name == old_name) current_saved_->name = new_name;
}

void Selection::update_current_saved(std::vector<LineupHero> heroes) {
    if (!current_saved_) return;
    SavedLineup lineup{current_saved_->name, current_saved_->source_comp_id, std::move(heroes)};
    std::vector<SavedLineup> updated = saved_lineups_;
    const auto same = std::find_if(updated.begin(), updated.end(),
                                   [&](const SavedLineup &other) { return other.name == lineup.name; });
    // If the lineup is no longer in the list, for example after reload_saved, it is appended
    // instead of replaced.
    if (same != updated.end())
        *same = lineup;
    else
        updated.push_back(lineup);
    write(std::move(updated));
    current_saved_ = std::move(lineup);
}

// current_saved_ is left as it was, even when the reloaded file no longer holds that lineup.
void Selection::reload_saved() { saved_lineups_ = store_.load(); }

}  // namespace velkor
