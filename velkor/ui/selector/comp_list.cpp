/*
 * Paints the comp selector's rows and builds the texts the selector shows. A row whose HEADER_ROLE
 * flag reads true is drawn as a group header: a full-width fill with its title behind a fold arrow
 * taken from COLLAPSED_ROLE. Any other row is an entry: it is highlighted when selected or
 * hovered, and its name is drawn left and its RIGHT_ROLE note right within a 10-pixel padded rect.
 * sizeHint keeps Qt's width and uses the same header test to choose the row height.
 */
#include "velkor/ui/selector/comp_list.h"

#include <QPainter>
#include <QStringList>

namespace velkor {

namespace {

// Absent, empty, false and zero all read as false.
bool role_flag(const QModelIndex &index, int role) {
    const QVariant value = index.data(role);
    if (!value.isValid()) return false;
    // A string counts when it is non-empty, so "0" or "false" read as true here, whereas
    // QVariant::toBool() would read them as false.
    if (value.typeId() == QMetaType::QString) return !value.toString().isEmpty();
    return value.toBool();
}

QFont sized_font(const QFont &base, int pixels, bool bold) {
    QFont font = base;
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

}  // namespace

QString comp_stats_text(const Comp &comp, const QString &separator) {
    // An empty tier shows as "C". The place gets two decimals and the top-four rate one decimal
    // plus "%", so place 4.236 and rate 48.26 show as "4.24" and "48.3%".
    return QStringList{QStringLiteral("评级：") + (comp.tier.isEmpty() ? QStringLiteral("C") : comp.tier),
                       QStringLiteral("平均排名：") + QString::number(comp.place, 'f', 2),
                       QStringLiteral("前四率：") + QString::number(comp.top4, 'f', 1) + u'%',
                       QStringLiteral("对局数：") + QString::number(comp.sample_count)}
        .join(separator);
}

QString group_header_text(const QString &title, bool collapsed) {
    return (collapsed ? QStringLiteral("▸ ") : QStringLiteral("▾ ")) + title;
}

void CompListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    painter->save();
    const QRect row = option.rect;
    const QRect text_rect = row.adjusted(10, 0, -10, 0);
    const QFont base = option.widget ? option.widget->font() : option.font;
    // The clip keeps header text and fills inside this row.
    painter->setClipRect(row);
    if (role_flag(index, HEADER_ROLE)) {
        painter->fillRect(row, QColor(QStringLiteral("#10141f")));
        painter->setPen(QColor(QStringLiteral("#9aa3b5")));
        painter->setFont(sized_font(base, 11, true));
        painter->drawText(text_rect, Qt::AlignLeft | Qt::AlignVCenter,
                          group_header_text(index.data(Qt::DisplayRole).toString(), role_flag(index, COLLAPSED_ROLE)));
        // The early return needs its own restore to balance the save above.
        painter->restore();
        return;
    }
    if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver))
        painter->fillRect(row, QColor(QStringLiteral("#2a3044")));
    // The narrower clip keeps the name and the note inside the 10-pixel padding on both sides.
    painter->setClipRect(text_rect);
    painter->setPen(QColor(QStringLiteral("#e9ecf5")));
    painter->setFont(sized_font(base, 12, true));
    painter->drawText(text_rect, Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
    const QString right = index.data(RIGHT_ROLE).toString();
    if (!right.isEmpty()) {
        painter->setPen(QColor(QStringLiteral("#e8c374")));
        painter->setFont(sized_font(base, 11, false));
        painter->drawText(text_rect, Qt::AlignRight | Qt::AlignVCenter, right);
    }
    painter->restore();
}

QSize CompListDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // The header test is the same one paint uses, so header rows are HEADER_HEIGHT tall and
    // entries ROW_HEIGHT, whatever the base size hint.
    size.setHeight(role_flag(index, HEADER_ROLE) ? HEADER_HEIGHT : ROW_HEIGHT);
    return size;
}

}  // namespace velkor
