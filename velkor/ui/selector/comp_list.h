#pragma once

#include <QStyledItemDelegate>

#include "velkor/core/data/comp_model.h"

namespace velkor {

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

}  // namespace velkor
