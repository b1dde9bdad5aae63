/*
 * Runs the comp data load, edits the pick targets and writes saved lineups, keeping the Selection,
 * the PickList and the signals in step. load() reads the cache on a worker and starts
 * load_remote() only when that worker finishes. A failed service load arms the single-shot
 * retry_timer_, whose timeout calls load_remote() again; a service success stops it and resets the
 * delay. Each target edit ends in _changed(), which emits targets_changed. Each lineup write goes
 * through _write(), which turns a thrown exception into lineup_failed.
 */
#include "velkor/core/data/pick_controller.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <QTimer>

#include "velkor/core/base/user_error.h"

namespace velkor {

namespace {

// Throws UserError when the client has no cached bundle; otherwise the bundle is moved out of the
// optional instead of being copied.
CompBundle load_cached_data(const std::shared_ptr<ApiClient> &api) {
    std::optional<CompBundle> bundle = api->load_cached();
    if (!bundle) throw UserError(QStringLiteral("没有可用本地缓存"));
    return std::move(*bundle);
}

}  // namespace

PickController::PickController(std::shared_ptr<ApiClient> api, Selection selection, QObject *parent)
    : QObject(parent), api_(std::move(api)), selection_(std::move(selection)), retry_timer_(new QTimer(this)) {
    // Single-shot, so each failure schedules exactly one more try, and that try's own failure
    // schedules the next.
    retry_timer_->setSingleShot(true);
    connect(retry_timer_, &QTimer::timeout, this, &PickController::load_remote);
}

PickController::~PickController() = default;

// --- Data loading -------------------------------------------------------------------------------

void PickController::load() {
    // The client pointer is captured by value, so the worker keeps the client alive while it runs
    // on its own.
    auto *worker = Worker::from([api = api_] { return load_cached_data(api); });
    WorkerSignals *signals_ = worker->worker_signals();
    connect(signals_, &WorkerSignals::succeeded, this,
            [this](const QVariant &result) { _loaded(result.value<CompBundle>(), CompSource::Cache); });
    // A missing or unusable cache is not worth a word: the service load follows either way, and
    // only after the cache read, so a cached list never replaces the service's.
    connect(signals_, &WorkerSignals::finished, this, &PickController::load_remote);
    start_worker(worker);
}

void PickController::load_remote() {
    // Keeps overlapping service loads from starting, whether they come from the timer, retry_now
    // or load; the flag is cleared only when the running worker finishes.
    if (remote_loading_) return;
    remote_loading_ = true;
    auto *worker = Worker::from([api = api_] { return api->load_remote(); });
    WorkerSignals *signals_ = worker->worker_signals();
    // Runs whether the load succeeded or failed, so load_ended comes once for each worker started
    // here.
    connect(signals_, &WorkerSignals::finished, this, [this] {
        remote_loading_ = false;
        emit load_ended();
    });
    connect(signals_, &WorkerSignals::succeeded, this,
            [this](const QVariant &result) { _loaded(result.value<CompBundle>(), CompSource::Service); });
    connect(signals_, &WorkerSignals::failed, this, &PickController::_failed);
    start_worker(worker);
}

void PickController::retry_now() {
    // Without the stop, a try already scheduled could fire after this load ends and start another
    // one.
    retry_timer_->stop();
    load_remote();
}

bool PickController::retry_pending() const { return retry_timer_->isActive(); }

void PickController::set_comps(std::vector<Comp> comps) { selection_.set_comps(std::move(comps)); }

void PickController::_loaded(const CompBundle &bundle, CompSource source) {
    selection_.set_comps(bundle.comps);
    // Only a service result ends the retries. A cache result replaces the comps but leaves any
    // scheduled try running.
    if (source == CompSource::Service) {
        retry_timer_->stop();
        retry_delay_ms_ = DATA_RETRY_FIRST_MS;
    }
    emit comps_loaded(bundle.summary, source);
}

void PickController::_failed(const QString &message) {
    emit comps_failed(message);
    // Tried again on its own until the data arrives, waiting longer after each failure.
    retry_timer_->start(retry_delay_ms_);
    // The current delay is used first and then doubled, up to the cap: successive failures wait
    // 5000, 10000, 20000, 40000, 60000 and then 60000 again.
    retry_delay_ms_ = std::min(retry_delay_ms_ * 2, DATA_RETRY_MAX_MS);
}

// --- Choice and targets -------------------------------------------------------------------------

bool PickController::choose_saved(const QString &name) {
    if (!selection_.choose_saved(name)) return false;
    // This runs only after choose_saved succeeded, so current_saved() holds a value here; only the
    // lineup's heroes that the units map knows become targets.
    targets_.set_saved(*selection_.current_saved(), *api_->units());
    _changed();
    return true;
}

void PickController::set_targets(const PickList &targets) {
    targets_ = targets;
    _changed();
}

bool PickController::show_comp(long long comp_id) {
    const Comp *comp = selection_.comp_by_id(comp_id);
    if (!comp) return false;
    targets_.set_comp(*comp);
    _changed();
    return true;
}

void PickController::pick_keys(const QStringList &keys) {
    targets_.set_keys(keys, *api_->units(), true);
    _changed();
}

void PickController::import_keys(const QStringList &keys, const ItemsByKey &items_by_key) {
    // Items are kept only while a saved lineup is current; any hero still left without items then
    // takes the ones listed for its key.
    targets_.set_keys(keys, *api_->units(), selection_.current_saved().has_value());
    targets_.fill_missing_items(items_by_key);
    _changed();
}

bool PickController::remove_target(int index) {
    if (!targets_.remove(index)) return false;
    _changed();
    return true;
}

bool PickController::set_target_items(int index, const QStringList &items) {
    if (!targets_.set_items(index, items)) return false;
    _changed();
    return true;
}

void PickController::clear_targets() {
    targets_.clear();
    _changed(TargetsChange::Cleared);
}

// --- Saved lineups ------------------------------------------------------------------------------

template <class Change>
bool PickController::_write(LineupWrite write, const QString &name, Change change) {
    // The selection changes only after the file has been replaced, so a failed write leaves the
    // file, the list and the selector telling the same story.
    try {
        // change runs synchronously, so the caller's lambdas can capture by reference. The
        // Selection has not changed when this throws.
        change();
    } catch (const std::exception &error) {
        emit lineup_failed(write, error_text(error));
        return false;
    }
    emit lineup_saved(write, name);
    return true;
}

bool PickController::save_lineup(const QString &name) {
    SavedLineup lineup;
    lineup.name = name;
    if (selection_.current_comp()) lineup.source_comp_id = selection_.current_comp()->id;
    // Heroes of a published comp are stored without items: items are edited on a saved lineup.
    lineup.heroes = targets_.rows(selection_.current_saved().has_value());
    // lineup is moved into the selection inside the lambda, so it is not read again after this
    // call.
    return _write(LineupWrite::Save, name, [&] { selection_.save_lineup(std::move(lineup)); });
}

bool PickController::delete_lineup(const QString &name) {
    return _write(LineupWrite::Delete, name, [&] { selection_.delete_lineup(name); });
}

bool PickController::rename_lineup(const QString &old_name, const QString &new_name) {
    // A rename that would change nothing is no write to report.
    if (!selection_.has_saved(old_name) || new_name.isEmpty() || new_name == old_name || selection_.has_saved(new_name))
        return false;
    return _write(LineupWrite::Rename, new_name, [&] { selection_.rename_lineup(old_name, new_name); });
}

bool PickController::update_current_saved() {
    if (!selection_.current_saved()) return false;
    const QString name = selection_.current_saved()->name;
    // The current lineup is written with each target's items and reported under its current name.
    return _write(LineupWrite::Update, name, [&] { selection_.update_current_saved(targets_.rows(true)); });
}

}  // namespace velkor
