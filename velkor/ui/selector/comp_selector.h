#pragma once

#include <map>
#include <set>
#include <vector>

#include <QVariant>

#include "velkor/core/data/comp_model.h"
#include "velkor/core/data/saved_lineup_store.h"
#include "velkor/ui/selector/title_combo.h"

namespace velkor {

// The title bar's comp selector: the published comps under "系统推荐" and the saved lineups under
// "我的阵容", each group behind a header row that folds it (a fold lasts as long as the selector
// and is never stored). A row's data is the pair (kind, value): ("comp", id) or ("saved", name).
class CompSelector : public TitleComboBox {
    Q_OBJECT
public:
    static const QString GROUP_COMPS;
    static const QString GROUP_SAVED;
    static const QString KIND_COMP;
    static const QString KIND_SAVED;
    static constexpr int POPUP_WIDTH = 340;
    static constexpr int MAX_VISIBLE_ROWS = 40;

    explicit CompSelector(QWidget *parent = nullptr);

    // A row's data and its two halves; a value that is no such pair has no kind and no value.
    static QVariant entry(const QString &kind, const QVariant &value);
    static QString entry_kind(const QVariant &data);
    static QVariant entry_value(const QVariant &data);
    // A saved lineup's name without a leading "已保存：" or "已保存:" (the name itself when that
    // leaves nothing).
    static QString _saved_lineup_display_name(const QString &name);

    // Fills the list and selects the row holding `select_data`, else the first comp, else none;
    // entry_chosen is not emitted for it.
    void rebuild(const std::vector<Comp> &comps, const std::vector<SavedLineup> &saved_lineups,
                 const QVariant &select_data = QVariant());
    // Whether the group of that title is there (it is left out when empty), and its member rows.
    bool has_group(const QString &title) const { return filter_groups_.count(title) > 0; }
    std::vector<int> group_rows(const QString &title) const;

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // The current row changed, or the current row was chosen again from the list.
    void entry_chosen();

private:
    // Tests fold a group by its header row without opening the list.
    friend class CompSelectorTestPeer;

    struct FilterGroup {
        int header_row = -1;
        std::vector<int> rows;
    };

private:
    int _find_filter_index(const QVariant &data) const;  // −1 when no row holds it
    // Folds or unfolds the group of that header row; any other row folds nothing.
    void _toggle_filter_group(int header_row);
    int _add_filter_header(const QString &text);
    void _apply_group_visibility();
    void _refresh_filter_popup_height();

    std::map<QString, FilterGroup> filter_groups_;
    std::set<QString> collapsed_groups_;
};

}  // namespace velkor
