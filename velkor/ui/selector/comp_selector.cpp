/*
 * Fills the title bar's combo box with grouped rows and keeps each group foldable. rebuild adds a
 * header row for each non-empty group, then that group's entry rows, and records their row numbers
 * in filter_groups_. The fold state lives in collapsed_groups_, keyed by group title, and rebuild
 * does not clear it, so a fold survives refills. An event filter on the list's viewport turns
 * clicks on header rows into fold toggles and reports a re-chosen current row through
 * entry_chosen.
 */
#include "velkor/ui/selector/comp_selector.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QTimer>

#include "velkor/ui/selector/comp_list.h"

namespace velkor {

const QString CompSelector::GROUP_COMPS = QStringLiteral("系统推荐");
const QString CompSelector::GROUP_SAVED = QStringLiteral("我的阵容");
const QString CompSelector::KIND_COMP = QStringLiteral("comp");
const QString CompSelector::KIND_SAVED = QStringLiteral("saved");

CompSelector::CompSelector(QWidget *parent) : TitleComboBox(POPUP_WIDTH, parent) {
    setObjectName(QStringLiteral("compFilter"));
    setMaxVisibleItems(MAX_VISIBLE_ROWS);
    // Editable only to show a text of its own: the read-only edit lets presses through to the box,
    // so a press anywhere on it opens the list.
    setEditable(true);
    // No insert policy and no completer, so the editable field never adds rows or completes text.
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    lineEdit()->setReadOnly(true);
    // Presses pass through the field to the box, where TitleComboBox's mousePressEvent opens the
    // list.
    lineEdit()->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    // Setting a text leaves the cursor at its end, which scrolls a long title to its end; nobody
    // edits this field, so its cursor stays at the start and the title's beginning shows.
    connect(lineEdit(), &QLineEdit::cursorPositionChanged, this, [edit = lineEdit()] {
        if (edit->cursorPosition() != 0) edit->setCursorPosition(0);
    });
    setItemDelegate(new CompListDelegate(this));
    // Mouse tracking gives rows the hover state the delegate highlights.
    view()->setMouseTracking(true);
    // Header clicks are caught on the viewport before the combo box treats them as a choice.
    view()->viewport()->installEventFilter(this);
    connect(this, &QComboBox::currentIndexChanged, this, &CompSelector::entry_chosen);
}

// _find_filter_index compares whole row data, so `select_data` must be built with this same pair
// to match.
QVariant CompSelector::entry(const QString &kind, const QVariant &value) { return QVariantList{kind, value}; }

QString CompSelector::entry_kind(const QVariant &data) {
    const QVariantList pair = data.toList();
    return pair.size() == 2 ? pair[0].toString() : QString();
}

QVariant CompSelector::entry_value(const QVariant &data) {
    const QVariantList pair = data.toList();
    return pair.size() == 2 ? pair[1] : QVariant();
}

QString CompSelector::_saved_lineup_display_name(const QString &name) {
    QString shown = name;
    // The full-width prefix is four characters, so mid(4) drops exactly it. A name that is only
    // the prefix and spaces trims to empty and falls back to the whole name.
    if (shown.startsWith(QStringLiteral("已保存："))) shown = shown.mid(4);
    if (shown.startsWith(QStringLiteral("已保存:"))) shown = shown.mid(4);
    shown = shown.trimmed();
    return shown.isEmpty() ? name : shown;
}

void CompSelector::rebuild(const std::vector<Comp> &comps, const std::vector<SavedLineup> &saved_lineups,
                           const QVariant &select_data) {
    // clear, addItem and setCurrentIndex each emit currentIndexChanged. Blocking signals keeps
    // entry_chosen silent during a rebuild.
    const QSignalBlocker blocker(this);
    clear();
    // Row numbers from before the clear no longer apply.
    filter_groups_.clear();
    if (!comps.empty()) {
        // The header goes in first, so every member row follows its header.
        FilterGroup group{_add_filter_header(GROUP_COMPS), {}};
        for (const Comp &comp : comps) {
            addItem(comp.title, entry(KIND_COMP, QVariant::fromValue<qlonglong>(comp.id)));
            const int row = count() - 1;
            setItemData(row, QStringLiteral("均名 ") + QString::number(comp.place, 'f', 2),
                        CompListDelegate::RIGHT_ROLE);
            setItemData(row, comp.title + u'\n' + comp_stats_text(comp), Qt::ToolTipRole);
            group.rows.push_back(row);
        }
        filter_groups_[GROUP_COMPS] = std::move(group);
    }
    if (!saved_lineups.empty()) {
        FilterGroup group{_add_filter_header(GROUP_SAVED), {}};
        for (const SavedLineup &lineup : saved_lineups) {
            addItem(_saved_lineup_display_name(lineup.name), entry(KIND_SAVED, lineup.name));
            const int row = count() - 1;
            setItemData(row, QStringLiteral("自定义"), CompListDelegate::RIGHT_ROLE);
            group.rows.push_back(row);
        }
        filter_groups_[GROUP_SAVED] = std::move(group);
    }
    // Folds chosen before this rebuild are applied to the new rows.
    _apply_group_visibility();
    int row = _find_filter_index(select_data);
    // Row 0 is the comps header when comps exist, so row 1 is the first comp. With no comps,
    // nothing is selected, even when saved lineups exist.
    if (row < 0) row = comps.empty() ? -1 : 1;
    setCurrentIndex(row);
}

std::vector<int> CompSelector::group_rows(const QString &title) const {
    const auto found = filter_groups_.find(title);
    // An unknown title gives an empty list.
    return found == filter_groups_.end() ? std::vector<int>() : found->second.rows;
}

int CompSelector::_add_filter_header(const QString &text) {
    addItem(text);
    const int row = count() - 1;
    setItemData(row, true, CompListDelegate::HEADER_ROLE);
    // With no flags the header can be neither selected nor enabled. This only applies when the
    // model is a QStandardItemModel.
    if (auto *items = qobject_cast<QStandardItemModel *>(model())) items->item(row)->setFlags(Qt::NoItemFlags);
    return row;
}

void CompSelector::_apply_group_visibility() {
    auto *list = qobject_cast<QListView *>(view());
    for (const auto &[title, group] : filter_groups_) {
        const bool collapsed = collapsed_groups_.contains(title);
        setItemData(group.header_row, collapsed, CompListDelegate::COLLAPSED_ROLE);
        // A view that is not a QListView only gets the header's fold flag.
        if (!list) continue;
        for (int row : group.rows) list->setRowHidden(row, collapsed);
    }
}

void CompSelector::_toggle_filter_group(int header_row) {
    for (const auto &[title, group] : filter_groups_) {
        if (group.header_row != header_row) continue;
        // erase returns 0 when the group was open, and then the group is folded.
        if (!collapsed_groups_.erase(title)) collapsed_groups_.insert(title);
        _apply_group_visibility();
        // Deferred so the popup is reopened after the current mouse event has been handled.
        QTimer::singleShot(0, this, &CompSelector::_refresh_filter_popup_height);
        return;
    }
}

void CompSelector::_refresh_filter_popup_height() {
    QWidget *container = view()->window();
    // The view's window is the box's own window until a popup container exists, and a hidden popup
    // needs no refit.
    if (container == window() || !container->isVisible()) return;
    // Opening again makes the combo box fit the popup to the rows now visible.
    container->hide();
    showPopup();
}

bool CompSelector::eventFilter(QObject *watched, QEvent *event) {
    const QEvent::Type type = event->type();
    if (watched != view()->viewport() ||
        (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick))
        return TitleComboBox::eventFilter(watched, event);
    const auto *mouse = static_cast<QMouseEvent *>(event);
    const QModelIndex index = view()->indexAt(mouse->position().toPoint());
    // A press, release or double click on a header is swallowed, and only the release toggles, so
    // one click folds once.
    if (index.isValid() && index.data(CompListDelegate::HEADER_ROLE).toBool()) {
        if (type == QEvent::MouseButtonRelease) _toggle_filter_group(index.row());
        return true;  // the popup stays open and a header is never selected
    }
    // Choosing the entry that is already current changes no index; it counts as chosen all the same.
    if (type == QEvent::MouseButtonRelease && index.isValid() && index.row() == currentIndex() &&
        itemData(index.row()).isValid())
        QTimer::singleShot(0, this, &CompSelector::entry_chosen);
    return TitleComboBox::eventFilter(watched, event);
}

int CompSelector::_find_filter_index(const QVariant &wanted) const {
    // An invalid request matches nothing, so rebuild falls back to the first comp.
    if (!wanted.isValid()) return -1;
    for (int row = 0; row < count(); ++row) {
        // The first row with equal data wins.
        if (itemData(row) == wanted) return row;
    }
    return -1;
}

}  // namespace velkor
