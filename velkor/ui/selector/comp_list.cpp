#include "velkor/ui/selector/comp_list.h"

#include <algorithm>
#include <map>
#include <set>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStringList>

#include "velkor/core/data/api_client.h"
#include "velkor/ui/widgets/remote_image.h"

namespace velkor {

namespace {

// Absent, empty, false and zero all read as false.
bool role_flag(const QModelIndex &index, int role) {
    const QVariant value = index.data(role);
    if (!value.isValid()) return false;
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
    painter->setClipRect(row);
    if (role_flag(index, HEADER_ROLE)) {
        painter->fillRect(row, QColor(QStringLiteral("#10141f")));
        painter->setPen(QColor(QStringLiteral("#9aa3b5")));
        painter->setFont(sized_font(base, 11, true));
        painter->drawText(text_rect, Qt::AlignLeft | Qt::AlignVCenter,
                          group_header_text(index.data(Qt::DisplayRole).toString(), role_flag(index, COLLAPSED_ROLE)));
        painter->restore();
        return;
    }
    if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver))
        painter->fillRect(row, QColor(QStringLiteral("#2a3044")));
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
    size.setHeight(role_flag(index, HEADER_ROLE) ? HEADER_HEIGHT : ROW_HEIGHT);
    return size;
}

std::vector<ActiveTrait> active_traits(const std::vector<Hero> &heroes, const TraitMap &traits, const ItemMap &items) {
    std::map<QString, int> counts;
    std::vector<QString> order;  // first appearance, for a stable result among full ties
    for (const Hero &hero : heroes) {
        std::set<QString> held(hero.trait_keys.begin(), hero.trait_keys.end());
        for (const QString &item_key : hero.equips) {
            const ItemInfo *item = items.find(item_key);
            if (item && !item->grants_trait.isEmpty()) held.insert(item->grants_trait);
        }
        for (const QString &key : held) {
            if (counts[key]++ == 0) order.push_back(key);
        }
    }
    struct Row {
        ActiveTrait trait;
        int tier = 0;
        QString name;
    };
    std::vector<Row> rows;
    for (const QString &key : order) {
        const int count = counts[key];
        const TraitInfo *definition = traits.find(key);
        const std::vector<int> levels = definition ? definition->levels : std::vector<int>{};
        int tier = 0;
        int best = 0;
        for (int level : levels) {
            if (count >= level) {
                ++tier;
                best = std::max(best, level);
            }
        }
        if (!levels.empty() && tier == 0) continue;
        const QString name = definition && !definition->name.isEmpty() ? definition->name : key;
        rows.push_back({{key, count, tier > 0 ? best : count}, tier, name});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        if (a.tier != b.tier) return a.tier > b.tier;
        if (a.trait.count != b.trait.count) return a.trait.count > b.trait.count;
        return a.name < b.name;  // by UTF-16 code unit
    });
    std::vector<ActiveTrait> result;
    result.reserve(rows.size());
    for (Row &row : rows) result.push_back(std::move(row.trait));
    return result;
}

std::vector<ActiveTrait> active_traits(const std::vector<Hero> &heroes, const ApiClient &api) {
    const auto traits = api.traits();
    const auto items = api.items();
    return active_traits(heroes, *traits, *items);
}

TraitPill::TraitPill(const QString &key, int count, int active_level, const TraitInfo &definition, QWidget *parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("traitPill"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 4, 0);
    layout->setSpacing(2);
    const QString name = definition.name.isEmpty() ? key : definition.name;
    auto *icon = new RemoteImage(definition.icon, 0, this);
    icon->setFixedSize(20, 20);
    icon->set_fallback_name(name);
    layout->addWidget(icon);
    auto *level = new QLabel(QString::number(active_level), this);
    level->setObjectName(QStringLiteral("traitCount"));
    layout->addWidget(level);
    QStringList levels;
    for (int value : definition.levels) levels << QString::number(value);
    setToolTip(QStringLiteral("%1 · %2人（激活 %3）\n激活档位：%4")
                   .arg(name, QString::number(count), QString::number(active_level), levels.join('/')));
}

}  // namespace velkor
