#pragma once

#include <QFrame>

#include "velkor/core/data/comp_model.h"

namespace velkor {

// A small badge of one active trait: its icon and the active level, with the count and the tiers
// in the tooltip. `definition` is the trait's record, or an empty one for an unknown trait.
class TraitPill : public QFrame {
    Q_OBJECT
public:
    TraitPill(const QString &key, int count, int active_level, const TraitInfo &definition, QWidget *parent = nullptr);
};

}  // namespace velkor
