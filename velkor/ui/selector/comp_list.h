#pragma once

#include <tuple>
#include <vector>

#include <QFrame>
#include <QStyledItemDelegate>

#include "velkor/core/data/comp_model.h"

namespace velkor {

class ApiClient;

// Paints the comp selector's rows: foldable group headers, and entries with a bold name on the
// left and a short gold note on the right.
class CompListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int HEADER_ROLE = Qt::UserRole + 10;     // true on a group header
    static constexpr int RIGHT_ROLE = Qt::UserRole + 11;      // right-aligned note of an entry
    static constexpr int COLLAPSED_ROLE = Qt::UserRole + 12;  // true on a folded group's header
    static constexpr int HEADER_HEIGHT = 24;
    static constexpr int ROW_HEIGHT = 30;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The header arrow and text as painted: "▸ title" folded, "▾ title" open.
QString group_header_text(const QString &title, bool collapsed);

// A comp's numbers: tier, average place, top-four rate and games played, one per line, or on one
// line between `separator`s.
QString comp_stats_text(const Comp &comp, const QString &separator = QStringLiteral("\n"));

// One trait a set of heroes activates: its key, how many heroes hold it, and the level shown.
struct ActiveTrait {
    QString key;
    int count = 0;
    int active_level = 0;

    bool operator==(const ActiveTrait &) const = default;
};

// The traits the heroes activate, emblems counted, most advanced first. Traits with tiers that
// none is reached are left out; traits without tiers are always shown.
std::vector<ActiveTrait> active_traits(const std::vector<Hero> &heroes, const TraitMap &traits, const ItemMap &items);
std::vector<ActiveTrait> active_traits(const std::vector<Hero> &heroes, const ApiClient &api);

// A small badge of one active trait: its icon and the active level, with the count and the tiers
// in the tooltip. `definition` is the trait's record, or an empty one for an unknown trait.
class TraitPill : public QFrame {
    Q_OBJECT
public:
    TraitPill(const QString &key, int count, int active_level, const TraitInfo &definition, QWidget *parent = nullptr);
};

}  // namespace velkor
