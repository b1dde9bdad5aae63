#pragma once

// The targets and what they come from: the pick list, the comps and saved lineups with the current
// choice, the comp data load (the disk cache, then the data service, tried again on failure), and
// the writes of the saved lineups. Every change is told by a signal; the window shows.

#include <memory>
#include <optional>

#include <QObject>
#include <QString>
#include <QStringList>

#include "velkor/core/base/workers.h"
#include "velkor/core/data/api_client.h"
#include "velkor/core/data/comp_model.h"
#include "velkor/core/data/pick_list.h"
#include "velkor/core/data/selection.h"

class QTimer;

namespace velkor {

// Where a comp list came from: the disk cache (shown at once) or the data service (which
// replaces it, and ends the retries).
enum class CompSource { Cache, Service };

// How the targets changed: replaced or edited, or cleared by the user (picking stops too).
enum class TargetsChange { Set, Cleared };

// Which write of the saved lineups a result belongs to.
enum class LineupWrite { Save, Delete, Rename, Update };

class PickController : public QObject {
    Q_OBJECT
public:
    // A failed service load is tried again on its own, the wait doubling up to a minute.
    static constexpr int DATA_RETRY_FIRST_MS = 5000;
    static constexpr int DATA_RETRY_MAX_MS = 60000;

    // Loads and details go through `api`; the saved lineups are the selection's store.
    explicit PickController(std::shared_ptr<ApiClient> api, Selection selection = Selection(),
                            QObject *parent = nullptr);
    ~PickController() override;

    const std::shared_ptr<ApiClient> &api() const { return api_; }
    const PickList &targets() const { return targets_; }
    const Selection &selection() const { return selection_; }

    // The background tasks of the window and the controller: each stays here until it finished.
    const WorkerSet &workers() const { return workers_; }
    void start_worker(Worker *worker) { workers_.start(worker); }

    // --- Data loading ---------------------------------------------------------------------
    // The cache read, then the service load (comps_loaded for each that succeeds).
    void load();
    // The service load, unless one is running; a failure schedules the next try.
    void load_remote();
    // The service load now, without waiting for the scheduled try.
    void retry_now();
    bool retry_pending() const;
    int retry_delay_ms() const { return retry_delay_ms_; }
    // A new comp list as a load gives it; the current choice is kept as it was.
    void set_comps(std::vector<Comp> comps);
    void set_detail(long long comp_id, const CompDetailPtr &detail) { selection_.set_detail(comp_id, detail); }

    // --- Choice ---------------------------------------------------------------------------
    // As Selection::choose_comp; the targets stay until show_comp.
    const Comp *choose_comp(std::optional<long long> comp_id) { return selection_.choose_comp(comp_id); }
    // Chooses the saved lineup and makes its heroes the targets; false when there is none.
    bool choose_saved(const QString &name);

    // --- Targets (each change emits targets_changed) -------------------------------------
    void set_targets(const PickList &targets);
    // The comp's heroes as the targets; false when no comp has that id.
    bool show_comp(long long comp_id);
    // The hero picker's result: known keys in order, heroes kept with their items.
    void pick_keys(const QStringList &keys);
    // An import (a lineup code, a variant): the known keys, items kept only on a saved lineup;
    // heroes without items take the listed ones.
    void import_keys(const QStringList &keys, const ItemsByKey &items_by_key = {});
    bool remove_target(int index);
    bool set_target_items(int index, const QStringList &items);
    void clear_targets();

    // --- Saved lineups (lineup_saved or lineup_failed; a failure changes nothing) ----------
    // The targets under `name` (with their items only when a saved lineup is shown), from the
    // current comp when there is one.
    bool save_lineup(const QString &name);
    bool delete_lineup(const QString &name);
    // False, and no signal, when there is no such lineup or the new name is empty, the same or taken.
    bool rename_lineup(const QString &old_name, const QString &new_name);
    // The targets into the current saved lineup; nothing without one.
    bool update_current_saved();
    // Reads the saved lineups again (another program may have written them).
    void reload_saved() { selection_.reload_saved(); }

signals:
    void targets_changed(velkor::TargetsChange change);
    // The comps of a load are in the selection.
    void comps_loaded(const velkor::BundleSummary &summary, velkor::CompSource source);
    // A service load failed; the next try is scheduled.
    void comps_failed(const QString &message);
    // A service load has ended, with or without data.
    void load_ended();
    void lineup_saved(velkor::LineupWrite write, const QString &name);
    void lineup_failed(velkor::LineupWrite write, const QString &message);

private:
    void _loaded(const CompBundle &bundle, CompSource source);
    void _failed(const QString &message);
    void _changed(TargetsChange change = TargetsChange::Set) { emit targets_changed(change); }
    template <class Change>
    bool _write(LineupWrite write, const QString &name, Change change);

    std::shared_ptr<ApiClient> api_;
    Selection selection_;
    PickList targets_;
    WorkerSet workers_{this};
    QTimer *retry_timer_ = nullptr;
    int retry_delay_ms_ = DATA_RETRY_FIRST_MS;
    bool remote_loading_ = false;
};

}  // namespace velkor
