#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

namespace velkor {

// One target hero found in the shop.
struct ShopMatch {
    int slot_idx = -1;  // 0 … 4; -1 when unknown
    QString hero_id;
    double score = 0.0;
    bool operator==(const ShopMatch &) const = default;
};

// The matches of one scan, in slot order, one per matching slot.
using ShopMatches = QList<ShopMatch>;

}  // namespace velkor

Q_DECLARE_METATYPE(velkor::ShopMatch)
