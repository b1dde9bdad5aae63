// What the main window shows of the comp data load, and what choosing in its comp selector does.

#include <algorithm>

#include <QDateTime>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "velkor/core/data/api_client.h"
#include "velkor/ui/main_window/main_window.h"
#include "velkor/ui/shell/title_bar.h"
#include "velkor/ui/selector/comp_list.h"
#include "velkor/ui/selector/comp_selector.h"

namespace velkor {

// The selector sits in the title bar's centre. Choosing an entry runs _apply_selected_comp, which
// reads the selector's current entry itself, so the signal's arguments are not used.
void MainWindow::_build_comp_filter() {
    ui_.comp_filter = new CompSelector(ui_.title_bar);
    connect(ui_.comp_filter, &CompSelector::entry_chosen, this, &MainWindow::_apply_selected_comp);
    ui_.title_bar->set_center_widget(ui_.comp_filter);
}

void MainWindow::_start_worker(Worker *worker) { picks_->start_worker(worker); }

// The controller's signals are connected before load() starts, so a result the load reports at
// once still reaches the window. The loading line stays up until comps_loaded or comps_failed
// replaces it.
void MainWindow::_load_data() {
    connect(picks_.get(), &PickController::comps_loaded, this, &MainWindow::_data_loaded);
    connect(picks_.get(), &PickController::comps_failed, this, &MainWindow::_data_failed);
    connect(picks_.get(), &PickController::load_ended, shop_.get(), &ShopController::data_load_ended);
    _show_data_state(QStringLiteral("正在加载阵容数据…"), false);
    picks_->load();
}

// The selector's current row carries over across reloads. Only when no row is current does the
// stored last choice pick one: a comp by its numeric id, or a saved lineup by its stored value.
void MainWindow::_data_loaded(const BundleSummary &summary, CompSource source) {
    QVariant selected = ui_.comp_filter->currentData();
    // The first load shows what the window showed when it was last closed.
    if (!selected.isValid() && settings_.last_choice()) {
        const LastChoice &last = *settings_.last_choice();
        selected =
            last.kind == CompSelector::KIND_COMP
                ? CompSelector::entry(CompSelector::KIND_COMP, QVariant::fromValue<qlonglong>(last.value.toLongLong()))
                : CompSelector::entry(CompSelector::KIND_SAVED, last.value);
    }
    // Once any comp exists the line over the pick area goes away. A service load with no comps
    // says that none are published, and a load from another source with no comps leaves the line
    // as it was.
    if (!selection().comps().empty())
        ui_.data_state->hide();
    else if (source == CompSource::Service)
        _show_data_state(QStringLiteral("暂无已发布的阵容"), false);
    _rebuild_comp_filter(selected);
    ui_.footer->setText(QStringLiteral("版本 ") + summary.patch + QStringLiteral(" · 更新于 ") +
                        _format_time(summary.updated_at) +
                        (summary.sample ? QStringLiteral(" · 样例数据") : QString()));
    // The shop gets the hero names before the chosen comp is applied below.
    shop_->set_hero_names(*api()->units());
    _apply_selected_comp();
}

// Comps already present mean only a refresh failed and the cached data stays in use. The line over
// the pick area, with its retry button, appears only when there are no comps.
void MainWindow::_data_failed(const QString &message) {
    if (!selection().comps().empty())
        ui_.footer->setText(QStringLiteral("服务器刷新失败，继续使用本地缓存：") + message);
    else
        ui_.footer->setText(QStringLiteral("数据连接失败：") + message);
    if (selection().comps().empty()) _show_data_state(QStringLiteral("阵容数据加载失败：") + message, true);
    _schedule_adjust();  // a longer text may change the footer's height
}

void MainWindow::_build_data_state(QWidget *over) {
    // A child of the slot grid laid over it, outside every layout: the window keeps its size.
    ui_.data_state = new QFrame(over);
    ui_.data_state->setObjectName(QStringLiteral("dataState"));
    auto *layout = new QVBoxLayout(ui_.data_state);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(6);
    layout->addStretch(1);
    ui_.data_state_text = new QLabel(ui_.data_state);
    ui_.data_state_text->setObjectName(QStringLiteral("dataStateText"));
    ui_.data_state_text->setTextFormat(Qt::PlainText);  // may quote a service's message
    ui_.data_state_text->setAlignment(Qt::AlignCenter);
    ui_.data_state_text->setWordWrap(true);
    layout->addWidget(ui_.data_state_text);
    ui_.data_retry = new QPushButton(QStringLiteral("重试"), ui_.data_state);
    ui_.data_retry->setObjectName(QStringLiteral("dataRetry"));
    ui_.data_retry->setCursor(Qt::PointingHandCursor);
    connect(ui_.data_retry, &QPushButton::clicked, this, &MainWindow::_retry_data_now);
    layout->addWidget(ui_.data_retry, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    over->installEventFilter(this);  // follows the grid's size
    // The frame stays hidden until _show_data_state, which also sets its geometry, because no
    // layout places it.
    ui_.data_state->hide();
}

// Once comps are present this does nothing, so a late failure or a retry never covers a filled
// pick area.
void MainWindow::_show_data_state(const QString &text, bool offer_retry) {
    if (!selection().comps().empty()) return;
    ui_.data_state_text->setText(text);
    ui_.data_retry->setVisible(offer_retry);
    // The size is set again on each show because the frame sits outside every layout; eventFilter
    // keeps it matched afterwards.
    ui_.data_state->setGeometry(ui_.data_state->parentWidget()->rect());
    ui_.data_state->raise();
    ui_.data_state->show();
}

// The line goes back to loading and the retry button hides before the controller tries again. A
// new failure brings both back through _data_failed.
void MainWindow::_retry_data_now() {
    _show_data_state(QStringLiteral("正在加载阵容数据…"), false);
    picks_->retry_now();
}

// A space at index 10, between date and time, becomes 'T' so Qt's ISO parser accepts it. Empty or
// unparsable input comes back as the caller's original text, untrimmed. A parsed time is shown as
// year/month/day with 24-hour time.
QString MainWindow::_format_time(const QString &text) {
    QString iso = text.trimmed();
    // ISO-8601 also allows a space between date and time.
    if (iso.size() > 10 && iso[10] == QLatin1Char(' ')) iso[10] = QLatin1Char('T');
    const QDateTime parsed = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (iso.isEmpty() || !parsed.isValid()) return text;
    // A time without an offset is local already; toLocalTime leaves it as it is.
    return parsed.toLocalTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event) {
    // The loading line covers the empty pick area it sits over.
    if (ui_.data_state && watched == ui_.data_state->parentWidget() && event->type() == QEvent::Resize)
        ui_.data_state->setGeometry(ui_.data_state->parentWidget()->rect());
    // Only a resize of the frame's parent is acted on, and every event still goes on to the base
    // filter, so nothing is swallowed here.
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::_rebuild_comp_filter(const QVariant &select_data) {
    ui_.comp_filter->rebuild(selection().comps(), selection().saved_lineups(), select_data);
}

void MainWindow::_apply_selected_comp() {
    const QVariant entry = ui_.comp_filter->currentData();
    // A saved entry takes the saved-lineup path. Any entry that is not a comp passes nullopt,
    // which leaves the pick to choose_comp.
    if (CompSelector::entry_kind(entry) == CompSelector::KIND_SAVED) {
        _apply_saved_lineup(CompSelector::entry_value(entry).toString());
        return;
    }
    const std::optional<long long> wanted = CompSelector::entry_kind(entry) == CompSelector::KIND_COMP
                                                ? std::optional(CompSelector::entry_value(entry).toLongLong())
                                                : std::nullopt;
    // The counts of the comp shown so far stay only while the same comp stays.
    const bool showing_comp = selection().current_comp() && !selection().current_saved();
    // previous_id is 0 while a saved lineup or nothing is shown, so any chosen comp then counts as
    // a change.
    const long long previous_id = showing_comp ? selection().current_comp()->id : 0;
    const Comp *chosen = picks_->choose_comp(wanted);
    // When the controller picks no comp, nothing changes, not even the remembered choice.
    if (!chosen) return;
    _remember(settings_.with_last_choice({CompSelector::KIND_COMP, QString::number(chosen->id)}));
    _set_social_actions_visible(true);
    ui_.comp_filter->set_title(chosen->title, comp_stats_text(*chosen));
    const long long id = chosen->id;
    _load_comp_detail(id);
    _import_comp(id);
    // For example, re-choosing comp 7 while comp 7 is shown keeps its like and comment counts
    // until the refresh below. Switching to comp 9 shows unknown counts first.
    if (!showing_comp || previous_id != id) _show_unknown_counts();
    _refresh_comp_summary(id);
    _schedule_adjust();
}

}  // namespace velkor
