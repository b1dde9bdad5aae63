// The main window's comp data loading and its comp selector in the title bar.

#include <algorithm>

#include <QAbstractItemView>
#include <QDateTime>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>

#include "velkor/core/data/api_client.h"
#include "velkor/ui/main_window/main_window.h"
#include "velkor/ui/shell/title_bar.h"
#include "velkor/core/base/user_error.h"
#include "velkor/ui/selector/comp_list.h"
#include "velkor/ui/selector/title_combo.h"

namespace velkor {

namespace {

const QString GROUP_COMPS = QStringLiteral("系统推荐");
const QString GROUP_SAVED = QStringLiteral("我的阵容");
const QString KIND_COMP = QStringLiteral("comp");
const QString KIND_SAVED = QStringLiteral("saved");

constexpr int FILTER_POPUP_WIDTH = 340;
constexpr int FILTER_MAX_VISIBLE_ROWS = 40;

// A row's user data: the pair (kind, value); QVariantList equality compares both.
QVariant entry_data(const QString &kind, const QVariant &value) { return QVariantList{kind, value}; }

QString entry_kind(const QVariant &data) {
    const QVariantList pair = data.toList();
    return pair.size() == 2 ? pair[0].toString() : QString();
}

QVariant entry_value(const QVariant &data) {
    const QVariantList pair = data.toList();
    return pair.size() == 2 ? pair[1] : QVariant();
}

CompBundle load_cached_data(const std::shared_ptr<ApiClient> &api) {
    std::optional<CompBundle> bundle = api->load_cached();
    if (!bundle) throw UserError(QStringLiteral("没有可用本地缓存"));
    return std::move(*bundle);
}

// The playable units as the OCR engine reads them: key → {"name": display name}.
Json unit_names(const UnitMap &units) {
    Json names = Json::object();
    for (const auto &[key, unit] : units) names[key.toStdString()] = Json{{"name", unit.name.toStdString()}};
    return names;
}

}  // namespace

void MainWindow::_build_comp_filter() {
    ui_.comp_filter = new TitleComboBox(FILTER_POPUP_WIDTH, ui_.title_bar);
    ui_.comp_filter->setObjectName(QStringLiteral("compFilter"));
    ui_.comp_filter->setMaxVisibleItems(FILTER_MAX_VISIBLE_ROWS);
    // Editable only to show a text of its own: the read-only edit lets presses through to the box,
    // so a press anywhere on it opens the list.
    ui_.comp_filter->setEditable(true);
    ui_.comp_filter->setInsertPolicy(QComboBox::NoInsert);
    ui_.comp_filter->setCompleter(nullptr);
    ui_.comp_filter->lineEdit()->setReadOnly(true);
    ui_.comp_filter->lineEdit()->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    // Setting a text leaves the cursor at its end, which scrolls a long title to its end; nobody
    // edits this field, so its cursor stays at the start and the title's beginning shows.
    connect(ui_.comp_filter->lineEdit(), &QLineEdit::cursorPositionChanged, ui_.comp_filter,
            [edit = ui_.comp_filter->lineEdit()] {
                if (edit->cursorPosition() != 0) edit->setCursorPosition(0);
            });
    ui_.comp_filter->setItemDelegate(new CompListDelegate(ui_.comp_filter));
    ui_.comp_filter->view()->setMouseTracking(true);
    ui_.comp_filter->view()->viewport()->installEventFilter(this);
    connect(ui_.comp_filter, &QComboBox::currentIndexChanged, this, &MainWindow::_comp_filter_changed);
    ui_.title_bar->set_center_widget(ui_.comp_filter);
}

void MainWindow::_start_worker(Worker *worker) { workers_.start(worker); }

void MainWindow::_load_data() {
    _show_data_state(QStringLiteral("正在加载阵容数据…"), false);
    auto *worker = Worker::from([api = api_] { return load_cached_data(api); });
    WorkerSignals *signals_ = worker->worker_signals();
    connect(signals_, &WorkerSignals::succeeded, this,
            [this](const QVariant &result) { _data_loaded(result.value<CompBundle>()); });
    // A missing or unusable cache is not worth a word: the service load follows either way.
    connect(signals_, &WorkerSignals::finished, this, &MainWindow::_load_remote_data);
    _start_worker(worker);
}

void MainWindow::_load_remote_data() {
    if (remote_loading_) return;
    remote_loading_ = true;
    auto *worker = Worker::from([api = api_] { return api->load_remote(); });
    WorkerSignals *signals_ = worker->worker_signals();
    connect(signals_, &WorkerSignals::finished, this, [this] { remote_loading_ = false; });
    connect(signals_, &WorkerSignals::succeeded, this,
            [this](const QVariant &result) { _data_loaded(result.value<CompBundle>()); });
    connect(signals_, &WorkerSignals::failed, this, &MainWindow::_data_failed);
    _start_worker(worker);
}

void MainWindow::_data_loaded(const CompBundle &payload) {
    QVariant selected = ui_.comp_filter->currentData();
    // The first load shows what the window showed when it was last closed.
    if (!selected.isValid() && settings_.last_choice()) {
        const LastChoice &last = *settings_.last_choice();
        selected = last.kind == KIND_COMP
                       ? entry_data(KIND_COMP, QVariant::fromValue<qlonglong>(last.value.toLongLong()))
                       : entry_data(KIND_SAVED, last.value);
    }
    selection_.set_comps(payload.comps);
    const bool from_cache = payload.summary.source == QStringLiteral("cache");
    if (!from_cache) {
        ui_.data_retry_timer->stop();
        data_retry_delay_ms_ = DATA_RETRY_FIRST_MS;
    }
    if (!selection_.comps().empty())
        ui_.data_state->hide();
    else if (!from_cache)
        _show_data_state(QStringLiteral("暂无已发布的阵容"), false);
    _rebuild_comp_filter(selected);
    ui_.footer->setText(QStringLiteral("版本 ") + payload.summary.patch + QStringLiteral(" · 更新于 ") +
                        _format_time(payload.summary.updated_at));
    shop_->set_hero_names(unit_names(*api_->units()));
    _apply_selected_comp();
}

void MainWindow::_data_failed(const QString &message) {
    if (!selection_.comps().empty())
        ui_.footer->setText(QStringLiteral("服务器刷新失败，继续使用本地缓存：") + message);
    else
        ui_.footer->setText(QStringLiteral("数据连接失败：") + message);
    if (selection_.comps().empty()) _show_data_state(QStringLiteral("阵容数据加载失败：") + message, true);
    // Tried again on its own until the data arrives, waiting longer after each failure.
    ui_.data_retry_timer->start(data_retry_delay_ms_);
    data_retry_delay_ms_ = std::min(data_retry_delay_ms_ * 2, DATA_RETRY_MAX_MS);
    _schedule_adjust();  // a longer text may change the footer's height
}

void MainWindow::_build_data_state(QWidget *over) {
    ui_.data_retry_timer = new QTimer(this);
    ui_.data_retry_timer->setSingleShot(true);
    connect(ui_.data_retry_timer, &QTimer::timeout, this, &MainWindow::_load_remote_data);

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
    ui_.data_state->hide();
}

void MainWindow::_show_data_state(const QString &text, bool offer_retry) {
    if (!selection_.comps().empty()) return;
    ui_.data_state_text->setText(text);
    ui_.data_retry->setVisible(offer_retry);
    ui_.data_state->setGeometry(ui_.data_state->parentWidget()->rect());
    ui_.data_state->raise();
    ui_.data_state->show();
}

void MainWindow::_retry_data_now() {
    ui_.data_retry_timer->stop();
    _show_data_state(QStringLiteral("正在加载阵容数据…"), false);
    _load_remote_data();
}

QString MainWindow::_format_time(const QString &text) {
    QString iso = text.trimmed();
    // ISO-8601 also allows a space between date and time.
    if (iso.size() > 10 && iso[10] == QLatin1Char(' ')) iso[10] = QLatin1Char('T');
    const QDateTime parsed = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (iso.isEmpty() || !parsed.isValid()) return text;
    // A time without an offset is local already; toLocalTime leaves it as it is.
    return parsed.toLocalTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

QString MainWindow::_saved_lineup_display_name(const QString &name) {
    QString shown = name;
    if (shown.startsWith(QStringLiteral("已保存："))) shown = shown.mid(4);
    if (shown.startsWith(QStringLiteral("已保存:"))) shown = shown.mid(4);
    shown = shown.trimmed();
    return shown.isEmpty() ? name : shown;
}

void MainWindow::_rebuild_comp_filter(const QVariant &select_data) {
    const QSignalBlocker blocker(ui_.comp_filter);
    ui_.comp_filter->clear();
    filter_groups_.clear();
    if (!selection_.comps().empty()) {
        FilterGroup group{_add_filter_header(GROUP_COMPS), {}};
        for (const Comp &comp : selection_.comps()) {
            ui_.comp_filter->addItem(comp.title, entry_data(KIND_COMP, QVariant::fromValue<qlonglong>(comp.id)));
            const int row = ui_.comp_filter->count() - 1;
            ui_.comp_filter->setItemData(row, QStringLiteral("均名 ") + QString::number(comp.place, 'f', 2),
                                         CompListDelegate::RIGHT_ROLE);
            ui_.comp_filter->setItemData(row, comp.title + u'\n' + comp_stats_text(comp), Qt::ToolTipRole);
            group.rows.push_back(row);
        }
        filter_groups_[GROUP_COMPS] = std::move(group);
    }
    if (!selection_.saved_lineups().empty()) {
        FilterGroup group{_add_filter_header(GROUP_SAVED), {}};
        for (const SavedLineup &lineup : selection_.saved_lineups()) {
            ui_.comp_filter->addItem(_saved_lineup_display_name(lineup.name), entry_data(KIND_SAVED, lineup.name));
            const int row = ui_.comp_filter->count() - 1;
            ui_.comp_filter->setItemData(row, QStringLiteral("自定义"), CompListDelegate::RIGHT_ROLE);
            group.rows.push_back(row);
        }
        filter_groups_[GROUP_SAVED] = std::move(group);
    }
    _apply_group_visibility();
    int row = _find_filter_index(select_data);
    if (row < 0) row = selection_.comps().empty() ? -1 : 1;
    ui_.comp_filter->setCurrentIndex(row);
}

std::vector<int> MainWindow::filter_group_rows(const QString &title) const {
    const auto found = filter_groups_.find(title);
    return found == filter_groups_.end() ? std::vector<int>() : found->second.rows;
}

int MainWindow::_add_filter_header(const QString &text) {
    ui_.comp_filter->addItem(text);
    const int row = ui_.comp_filter->count() - 1;
    ui_.comp_filter->setItemData(row, true, CompListDelegate::HEADER_ROLE);
    if (auto *model = qobject_cast<QStandardItemModel *>(ui_.comp_filter->model()))
        model->item(row)->setFlags(Qt::NoItemFlags);
    return row;
}

void MainWindow::_apply_group_visibility() {
    auto *list = qobject_cast<QListView *>(ui_.comp_filter->view());
    for (const auto &[title, group] : filter_groups_) {
        const bool collapsed = collapsed_groups_.contains(title);
        ui_.comp_filter->setItemData(group.header_row, collapsed, CompListDelegate::COLLAPSED_ROLE);
        if (!list) continue;
        for (int row : group.rows) list->setRowHidden(row, collapsed);
    }
}

void MainWindow::_toggle_filter_group(int header_row) {
    for (const auto &[title, group] : filter_groups_) {
        if (group.header_row != header_row) continue;
        if (!collapsed_groups_.erase(title)) collapsed_groups_.insert(title);
        _apply_group_visibility();
        QTimer::singleShot(0, this, &MainWindow::_refresh_filter_popup_height);
        return;
    }
}

void MainWindow::_refresh_filter_popup_height() {
    QWidget *container = ui_.comp_filter->view()->window();
    if (container == this || !container->isVisible()) return;
    // Opening again makes the combo box fit the popup to the rows now visible.
    container->hide();
    ui_.comp_filter->showPopup();
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event) {
    if (ui_.data_state && watched == ui_.data_state->parentWidget() && event->type() == QEvent::Resize)
        ui_.data_state->setGeometry(ui_.data_state->parentWidget()->rect());
    if (!ui_.comp_filter || watched != ui_.comp_filter->view()->viewport())
        return QMainWindow::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
        return QMainWindow::eventFilter(watched, event);
    const auto *mouse = static_cast<QMouseEvent *>(event);
    const QModelIndex index = ui_.comp_filter->view()->indexAt(mouse->position().toPoint());
    if (index.isValid() && index.data(CompListDelegate::HEADER_ROLE).toBool()) {
        if (type == QEvent::MouseButtonRelease) _toggle_filter_group(index.row());
        return true;  // the popup stays open and a header is never selected
    }
    // Choosing the entry that is already current changes no index; apply it again all the same.
    if (type == QEvent::MouseButtonRelease && index.isValid() && index.row() == ui_.comp_filter->currentIndex() &&
        ui_.comp_filter->itemData(index.row()).isValid())
        QTimer::singleShot(0, this, &MainWindow::_apply_selected_comp);
    return QMainWindow::eventFilter(watched, event);
}

int MainWindow::_find_filter_index(const QVariant &wanted) const {
    if (!wanted.isValid()) return -1;
    for (int row = 0; row < ui_.comp_filter->count(); ++row) {
        if (ui_.comp_filter->itemData(row) == wanted) return row;
    }
    return -1;
}

void MainWindow::_comp_filter_changed() { _apply_selected_comp(); }

void MainWindow::_apply_selected_comp() {
    const QVariant entry = ui_.comp_filter->currentData();
    if (entry_kind(entry) == KIND_SAVED) {
        _apply_saved_lineup(entry_value(entry).toString());
        return;
    }
    const std::optional<long long> wanted =
        entry_kind(entry) == KIND_COMP ? std::optional(entry_value(entry).toLongLong()) : std::nullopt;
    const Comp *chosen = selection_.choose_comp(wanted);
    if (!chosen) return;
    _remember(settings_.with_last_choice({KIND_COMP, QString::number(chosen->id)}));
    _set_social_actions_visible(true);
    ui_.comp_filter->set_title(chosen->title, comp_stats_text(*chosen));
    const long long id = chosen->id;
    _load_comp_detail(id);
    _import_comp(id);
    _refresh_comp_summary(id);
    _schedule_adjust();
}

}  // namespace velkor
