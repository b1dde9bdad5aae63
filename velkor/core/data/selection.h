#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <QString>

#include "velkor/core/data/comp_model.h"
#include "velkor/core/data/saved_lineup_store.h"

namespace velkor {

// What the selector offers and what is chosen: the published comps, the saved lineups of the
// lineup store, and the current comp and saved lineup. A saved lineup shows its source comp as the
// current comp when that comp is listed.
class Selection {
public:
    // Reads the store's saved lineups.
    explicit Selection(SavedLineupStore store = SavedLineupStore());

    const std::vector<Comp> &comps() const { return comps_; }
    const std::vector<SavedLineup> &saved_lineups() const { return saved_lineups_; }
    const std::optional<Comp> &current_comp() const { return current_comp_; }
    const std::optional<SavedLineup> &current_saved() const { return current_saved_; }
    const SavedLineupStore &store() const { return store_; }

    // A new list from the service or the cache; the current choice is kept as it was.
    void set_comps(std::vector<Comp> comps);
    const Comp *comp_by_id(long long comp_id) const;
    // The comp of that id, else the first one; nullptr when there are no comps. Ends the saved
    // lineup's choice.
    const Comp *choose_comp(std::optional<long long> comp_id);
    // The saved lineup of that name, with its source comp as the current comp when listed; false
    // (and nothing changed) when no lineup has that name.
    bool choose_saved(const QString &name);
    // The comp's detail arrived: it goes to the listed comp of that id and to the current copy.
    void set_detail(long long comp_id, const CompDetailPtr &detail);
    // The comp whose lineup code equals the text (the current comp first) and how many comps have it.
    std::pair<const Comp *, int> comp_for_code(const QString &text) const;

    // Changes of the saved lineups write the whole list first and change the selection only after
    // the file has been replaced; a failed write throws UserError and leaves everything as it was.
    // A lineup saved under an existing name replaces it and moves to the end.
    void save_lineup(SavedLineup lineup);
    // Removes the lineup of that name; the current saved lineup ends when it is that one.
    void delete_lineup(const QString &name);
    // The lineup `old_name` under `new_name`, in its place and with its heroes; the current saved
    // lineup follows when it is that one. Nothing when there is no such lineup or the new name is
    // empty, the same, or another lineup's (has_saved tells the caller first).
    void rename_lineup(const QString &old_name, const QString &new_name);
    bool has_saved(const QString &name) const;
    // The current saved lineup with new rows, kept in its place; nothing without one.
    void update_current_saved(std::vector<LineupHero> heroes);
    // Reads the store again (another program may have written it).
    void reload_saved();

private:
    void write(std::vector<SavedLineup> lineups);

    SavedLineupStore store_;
    std::vector<Comp> comps_;
    std::vector<SavedLineup> saved_lineups_;
    std::optional<Comp> current_comp_;
    std::optional<SavedLineup> current_saved_;
};

}  // namespace velkor
