#pragma once

#include <optional>
#include <vector>

#include <QStringList>
#include <QWidget>

#include "velkor/core/data/active_traits.h"
#include "velkor/core/data/comp_model.h"

class QHBoxLayout;

namespace velkor {

class AppLogoBadge;
class HScrollArea;
class TargetSlot;

// The pick area: the logo beside ten target slots in two rows of five, and under them the row of
// the traits the targets activate. It shows what it is given and reports the slots' gestures by
// their index; what a gesture does is the window's business.
class PickArea : public QWidget {
    Q_OBJECT
public:
    static constexpr int SLOT_COUNT = 10;
    static constexpr int SLOT_COLUMNS = 5;
    static constexpr int SLOT_GAP = 4;

    // `row_spacing` is the gap between the slot row and the trait row.
    PickArea(int slot_size, int row_spacing, QWidget *parent = nullptr);

    // The slots' and the logo's size; the logo spans both slot rows.
    void set_slot_size(int slot_size);
    static int logo_size(int slot_size) { return 2 * slot_size + SLOT_GAP; }

    // Slot `index` shows `hero` (or the empty state), as TargetSlot::set_hero.
    void show_hero(int index, const std::optional<Hero> &hero, const QStringList &item_urls, bool carry,
                   const QStringList &item_names);
    // The trait row: one pill per active trait, in the order given.
    void show_traits(const std::vector<ActiveTrait> &traits, const TraitMap &definitions);

    // The row under the slots; the window adds its comp actions after the trait pills.
    QHBoxLayout *trait_row() const { return trait_row_; }

    const std::vector<TargetSlot *> &target_slots() const { return slots_; }
    AppLogoBadge *logo() const { return logo_; }
    QWidget *grid() const { return grid_; }
    HScrollArea *trait_scroll() const { return trait_scroll_; }
    QHBoxLayout *trait_layout() const { return trait_layout_; }

signals:
    void slot_clicked(int index);
    void remove_requested(int index);
    void item_edit_requested(int index);

private:
    void _build_slot_row(int slot_size, QHBoxLayout *row);
    void _build_trait_row();

    std::vector<TargetSlot *> slots_;
    AppLogoBadge *logo_ = nullptr;
    QWidget *grid_ = nullptr;
    HScrollArea *trait_scroll_ = nullptr;
    QHBoxLayout *trait_layout_ = nullptr;  // the trait pills, then a stretch
    QHBoxLayout *trait_row_ = nullptr;
};

}  // namespace velkor
