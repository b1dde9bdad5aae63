// The comp's detail and its social actions: item sets, variants, likes and comments.
#include "velkor/ui/main_window/main_window.h"
#include "velkor/ui/main_window/bot_panel.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "velkor/ui/community/comments_dialog.h"
#include "velkor/core/community/community_client.h"
#include "velkor/core/base/user_error.h"
#include "velkor/ui/pick/item_set_dialog.h"
#include "velkor/ui/pick/variants_dialog.h"
#include "velkor/ui/selector/comp_list.h"

namespace velkor {

namespace {

// Target kind sent with comp_target_id in every community call here. The summary fetch, the like
// and the comments dialog all address a comp by this same pair.
const QString COMP_TARGET = QStringLiteral("comp");
// The comp's numbers head the item-set and variants popups on one line.
const QString COMP_NUMBERS_SEPARATOR = QStringLiteral(" · ");

// The community target id is the comp id in decimal, so comp 1234 becomes "1234". Summary, like
// and comments all build it here, so they name the same content.
QString comp_target_id(long long comp_id) { return QString::number(comp_id); }

// A count not yet known (loading, or the service cannot be reached) is shown as this, never as
// the previous comp's number.
const QString UNKNOWN_COUNT = QStringLiteral("-");
const QString LIKE_PREFIX = QStringLiteral("赞 ");
const QString COMMENT_PREFIX = QStringLiteral("评论 ");

// Builds one trait-row button. The object name picks its style-sheet rules (variantButton or
// importLink), and the fixed width keeps the row from reflowing when a count's text changes
// length.
QPushButton *action_button(const QString &text, const char *object_name, int width, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(object_name));
    button->setFixedWidth(width);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

}  // namespace

// Runs from _connect_pick_area and fills the ui_ pointers that the other methods here update. Like
// and comment start as unknown counts until a summary arrives. Rename stays hidden until
// _set_social_actions_visible(false) shows it for a saved lineup.
void MainWindow::_add_comp_actions(QHBoxLayout *trait_row) {
    QWidget *parent = trait_row->parentWidget();
    ui_.variants_button = action_button(QStringLiteral("变阵"), "variantButton", 56, parent);
    ui_.like_button = action_button(LIKE_PREFIX + UNKNOWN_COUNT, "importLink", 38, parent);
    // A fixed 16 px height matches the min and max height in the #importLink style rule.
    ui_.like_button->setFixedHeight(16);
    ui_.comment_button = action_button(COMMENT_PREFIX + UNKNOWN_COUNT, "importLink", 44, parent);
    ui_.comment_button->setFixedHeight(16);
    ui_.rename_button = action_button(QStringLiteral("改名"), "variantButton", 56, parent);
    ui_.rename_button->setToolTip(QStringLiteral("重命名当前选中的自存阵容"));
    ui_.rename_button->hide();
    connect(ui_.rename_button, &QPushButton::clicked, this, &MainWindow::_rename_current_saved);
    connect(ui_.variants_button, &QPushButton::clicked, this, &MainWindow::_open_variants);
    connect(ui_.like_button, &QPushButton::clicked, this, &MainWindow::_like_current_comp);
    connect(ui_.comment_button, &QPushButton::clicked, this, &MainWindow::_open_current_comments);
    trait_row->addWidget(ui_.variants_button);
    trait_row->addWidget(ui_.like_button);
    trait_row->addWidget(ui_.comment_button);
    trait_row->addWidget(ui_.rename_button);
}

// Loads in two stages: the worker first tries the local cache, and only when that fails does the
// failed signal start _refresh_detail for the remote copy. A cache hit therefore never fetches
// remotely. An unknown comp, or one whose detail is already set, starts no worker.
void MainWindow::_load_comp_detail(long long comp_id) {
    const Comp *comp = selection().comp_by_id(comp_id);
    if (!comp || comp->detail) return;
    // Captures the api handle and comp_id rather than the Comp pointer, so the worker does not
    // depend on the selection staying the same until it finishes.
    auto *worker = Worker::from([api = picks_->api(), comp_id] { return _load_cached_detail(*api, comp_id); });
    WorkerSignals *signals_ = worker->worker_signals();
    connect(signals_, &WorkerSignals::succeeded, this,
            [this, comp_id](const QVariant &result) { _detail_loaded(comp_id, result.value<CompDetailPtr>()); });
    // The cache miss's message is dropped; only a failed remote fetch reaches the status line.
    connect(signals_, &WorkerSignals::failed, this, [this, comp_id] { _refresh_detail(comp_id); });
    _start_worker(worker);
}

// Runs on the worker. A null cache result becomes a UserError so the worker signals failure, which
// is what sends _load_comp_detail on to the remote fetch.
CompDetailPtr MainWindow::_load_cached_detail(const ApiClient &api, long long comp_id) {
    CompDetailPtr detail = api.load_detail_cached(comp_id);
    if (!detail) throw UserError(QStringLiteral("没有可用本地详情缓存"));
    return detail;
}

void MainWindow::_refresh_detail(long long comp_id) {
    // Succeeds through the same handler as the cache load; failure goes to _detail_failed with the
    // worker's message.
    auto *worker = Worker::from([api = picks_->api(), comp_id] { return api->load_detail_remote(comp_id); });
    WorkerSignals *signals_ = worker->worker_signals();
    connect(signals_, &WorkerSignals::succeeded, this,
            [this, comp_id](const QVariant &result) { _detail_loaded(comp_id, result.value<CompDetailPtr>()); });
    connect(signals_, &WorkerSignals::failed, this,
            [this, comp_id](const QString &message) { _detail_failed(comp_id, message); });
    _start_worker(worker);
}

// Stores by comp_id, not by the current selection. A detail that arrives after the user has moved
// to another comp still fills the comp it was asked for.
void MainWindow::_detail_loaded(long long comp_id, const CompDetailPtr &detail) {
    if (!detail) return;
    picks_->set_detail(comp_id, detail);
}

// The failure is shown only while the comp still exists without a detail. If another load filled
// it in the meantime, the message is dropped.
void MainWindow::_detail_failed(long long comp_id, const QString &message) {
    const Comp *comp = selection().comp_by_id(comp_id);
    if (!comp || comp->detail) return;
    _set_ocr_status(QStringLiteral("阵容详情加载失败：") + message, StatusKind::Busy);
}

void MainWindow::_refresh_comp_summary(long long comp_id) {
    auto *worker = Worker::from([client = community_handle_, comp_id] {
        return client->content_summary(COMP_TARGET, comp_target_id(comp_id));
    });
    connect(worker->worker_signals(), &WorkerSignals::succeeded, this,
            [this, comp_id](const QVariant &result) { _comp_summary_loaded(comp_id, result.value<ContentSummary>()); });
    // A summary that cannot be fetched leaves the like button as it was.
    _start_worker(worker);
}

// Shared by the summary fetch and the like answer. It applies only while that comp is still
// current and no saved lineup is chosen, so a late answer for an earlier comp cannot overwrite the
// shown counts.
void MainWindow::_comp_summary_loaded(long long comp_id, const ContentSummary &summary) {
    if (selection().current_saved() || !selection().current_comp() || selection().current_comp()->id != comp_id) return;
    ui_.like_button->setText(LIKE_PREFIX + QString::number(summary.like_count));
    // The active property drives the #importLink[active="true"] rule. repolish makes the style
    // sheet read it again, since a property change alone does not restyle the widget.
    ui_.like_button->setProperty("active", summary.liked);
    repolish(ui_.like_button);
    // A like's answer may carry no comment count; the shown one then stays.
    if (summary.comment_count) ui_.comment_button->setText(COMMENT_PREFIX + QString::number(*summary.comment_count));
}

// Only the like button carries the active property, so only it is reset and repolished.
void MainWindow::_show_unknown_counts() {
    ui_.like_button->setText(LIKE_PREFIX + UNKNOWN_COUNT);
    ui_.like_button->setProperty("active", false);
    repolish(ui_.like_button);
    ui_.comment_button->setText(COMMENT_PREFIX + UNKNOWN_COUNT);
}

// Saved lineups cannot be liked. The answer is a ContentSummary, handled exactly like a fetched
// summary and under the same current-comp guard.
void MainWindow::_like_current_comp() {
    if (!selection().current_comp() || selection().current_saved()) return;
    const long long comp_id = selection().current_comp()->id;
    auto *worker = Worker::from(
        [client = community_handle_, comp_id] { return client->like_content(COMP_TARGET, comp_target_id(comp_id)); });
    WorkerSignals *signals_ = worker->worker_signals();
    connect(signals_, &WorkerSignals::succeeded, this,
            [this, comp_id](const QVariant &result) { _comp_summary_loaded(comp_id, result.value<ContentSummary>()); });
    connect(signals_, &WorkerSignals::failed, this, [this](const QString &message) {
        _set_ocr_status(QStringLiteral("点赞失败：") + message, StatusKind::Busy);
    });
    _start_worker(worker);
}

// The dialog is modal. Once it closes, the counts are fetched again because comments may have
// changed while it was open.
void MainWindow::_open_current_comments() {
    if (selection().current_saved() || !selection().current_comp()) return;
    const long long comp_id = selection().current_comp()->id;
    CommentsDialog dialog(community_handle_, COMP_TARGET, comp_target_id(comp_id),
                          selection().current_comp()->title + QStringLiteral(" · 评论"), this);
    dialog.exec();
    _refresh_comp_summary(comp_id);
}

// Needs the detail already loaded; while it is missing, the user gets a wait message instead of
// the dialog.
void MainWindow::_open_variants() {
    if (selection().current_saved() || !selection().current_comp()) return;
    if (!selection().current_comp()->detail) {
        _set_ocr_status(QStringLiteral("阵容详情还在加载中，请稍候"), StatusKind::Busy);
        return;
    }
    // The dialog keeps what it shows; the detail is held for its whole run.
    const Comp comp = *selection().current_comp();
    // comp.detail is read from the copy, not from the selection, so the dialog refers into the
    // detail that the copy holds.
    VariantsDialog dialog(this, comp, *comp.detail, *api());
    dialog.set_summary(comp_stats_text(comp, COMP_NUMBERS_SEPARATOR));
    // The stack dialog is the sender, so this connection ends when the dialog is destroyed at the
    // end of the method.
    connect(&dialog, &VariantsDialog::import_requested, this,
            [this](const QStringList &keys, const QString &label, const ItemsByKey &items_by_key) {
                _import_hero_keys(keys, label, items_by_key);
            });
    dialog.show_near(this);
    dialog.exec();
}

// Looks up the hero's rows under its key in the detail's "builds" and "specialBuilds" objects. A
// missing comp, detail, object or key at any level gives an empty array, so the dialog always
// receives a Json to show.
void MainWindow::_show_item_sets(const Hero &hero) {
    // Static so the reference handed to the dialog stays valid for the dialog's whole run.
    static const Json NO_ROWS = Json::array();
    const CompDetailPtr detail = selection().current_comp() ? selection().current_comp()->detail : nullptr;
    const std::string key = hero.key.toStdString();
    const Json *builds = detail ? json_member(*detail, "builds") : nullptr;
    const Json *special = detail ? json_member(*detail, "specialBuilds") : nullptr;
    const Json *rows = builds ? json_member(*builds, key.c_str()) : nullptr;
    const Json *special_rows = special ? json_member(*special, key.c_str()) : nullptr;
    ItemSetDialog dialog(this, hero, rows ? *rows : NO_ROWS, special_rows ? *special_rows : NO_ROWS, *api());
    // Without a current comp, the dialog shows no comp numbers.
    if (selection().current_comp())
        dialog.set_summary(comp_stats_text(*selection().current_comp(), COMP_NUMBERS_SEPARATOR));
    dialog.show_near(this);
    dialog.exec();
}

// Each button is null-checked, so a button not yet created is skipped rather than dereferenced.
void MainWindow::_set_social_actions_visible(bool visible) {
    for (QPushButton *button : {ui_.variants_button, ui_.like_button, ui_.comment_button})
        if (button) button->setVisible(visible);
    // Delete and rename belong to a saved lineup, shown exactly when the social buttons are not.
    if (ui_.bot_panel->delete_lineup_button()) ui_.bot_panel->delete_lineup_button()->setVisible(!visible);
    if (ui_.rename_button) ui_.rename_button->setVisible(!visible);
}

}  // namespace velkor
