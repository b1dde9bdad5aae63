// The pick area: ten target slots beside the logo, the trait row under them, and every change of
// the targets handed to the shop scanner.
#include "velkor/ui/main_window/main_window.h"
#include "velkor/ui/main_window/bot_panel.h"

#include <algorithm>

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "velkor/core/data/active_traits.h"
#include "velkor/ui/pick/hero_item_dialog.h"
#include "velkor/ui/pick/hero_picker_dialog.h"
#include "velkor/ui/pick/pick_area.h"

namespace velkor {

namespace {

// Pixel gaps between the window's bottom edge and the placed dialog, one per dialog kind, and
// between their right edges.
constexpr int PICKER_BOTTOM_GAP = 115;
constexpr int ITEM_DIALOG_BOTTOM_GAP = 90;
constexpr int DIALOG_RIGHT_GAP = 24;
constexpr int SCREEN_MARGIN = 8;

}  // namespace

// For example, a 420 px window gives (420 - 24 - 32) / 7 = 52 px. A 300 px window gives 34, which
// is raised to the 42 px floor, and from 728 px up the size stays at 96.
int MainWindow::_target_slot_size() const {
    // The logo, the row gap and five slots with their gaps take 7 x slot + 32 of the panel's
    // inner width (the window less its two 12 px margins).
    return std::max(42, std::min(96, (normal_window_width_ - 24 - 32) / 7));
}

// Connects the slot and controller signals, then builds the data-state view in the grid and the
// comp action buttons in the trait row. The action buttons therefore exist only after this runs.
void MainWindow::_connect_pick_area() {
    PickArea *area = ui_.bot_panel->pick_area();
    connect(area, &PickArea::slot_clicked, this, &MainWindow::_target_clicked);
    connect(area, &PickArea::remove_requested, this, &MainWindow::_target_removed);
    connect(area, &PickArea::item_edit_requested, this, &MainWindow::_target_items_requested);
    connect(picks_.get(), &PickController::targets_changed, this, &MainWindow::_targets_changed);
    connect(picks_.get(), &PickController::lineup_saved, this, &MainWindow::_lineup_saved);
    connect(picks_.get(), &PickController::lineup_failed, this, &MainWindow::_lineup_failed);
    _build_data_state(area->grid());
    _add_comp_actions(area->trait_row());
}

// Aligns the dialog's bottom-right corner with the window's, inset by DIALOG_RIGHT_GAP and
// bottom_gap. It then clamps the position inside the primary screen's available area less
// SCREEN_MARGIN. The dialog's size must already be final.
void MainWindow::_place_pick_dialog(QWidget *dialog, int bottom_gap) const {
    const QRect window = geometry();
    int x = window.right() - dialog->width() - DIALOG_RIGHT_GAP;
    int y = window.bottom() - dialog->height() - bottom_gap;
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        x = std::max(area.left() + SCREEN_MARGIN, std::min(x, area.right() - dialog->width() - SCREEN_MARGIN));
        y = std::max(area.top() + SCREEN_MARGIN, std::min(y, area.bottom() - dialog->height() - SCREEN_MARGIN));
    }
    dialog->move(x, y);
}

// A filled slot opens its item sets. An empty slot opens the hero picker with the current target
// keys, and an accepted choice is added.
void MainWindow::_target_clicked(int index) {
    if (index < 0 || index >= PickList::SIZE) return;
    if (const std::optional<Hero> &hero = targets()[size_t(index)]) {
        _show_item_sets(*hero);
        return;
    }
    HeroPickerDialog dialog(this, _all_heroes(), targets().keys(), 1);
    _place_pick_dialog(&dialog, PICKER_BOTTOM_GAP);
    if (dialog.exec() == QDialog::Accepted) _apply_picked_hero_keys(dialog.selected);
}

// Nothing changes when the controller refuses the index. Removing the last target shows the
// no-targets status.
void MainWindow::_target_removed(int index) {
    if (!picks_->remove_target(index)) return;
    if (targets().empty())
        _set_ocr_status(ShopController::NO_TARGETS, StatusKind::Busy);
    else
        _clear_ocr_status();
}

// Once the dialog is accepted, the new items are saved straight back to the current lineup.
void MainWindow::_target_items_requested(int index) {
    if (!selection().current_saved()) {
        // Items belong to a saved lineup: a published comp stays as published.
        _set_ocr_status(QStringLiteral("请先保存到我的阵容后再修改装备"), StatusKind::Busy);
        return;
    }
    if (!targets()[size_t(index)]) return;
    const Hero hero = *targets()[size_t(index)];
    HeroItemDialog dialog(this, hero, *api()->items(), hero.equips);
    _place_pick_dialog(&dialog, ITEM_DIALOG_BOTTOM_GAP);
    if (dialog.exec() != QDialog::Accepted) return;
    picks_->set_target_items(index, dialog.selected());
    _clear_ocr_status();
    _persist_current_saved_lineup();
}

void MainWindow::_apply_picked_hero_keys(const QStringList &keys) {
    picks_->pick_keys(keys);
    _clear_ocr_status();
}

// The slots and traits redraw first. Clearing stops the scanner; any other change sends it the new
// key list.
void MainWindow::_targets_changed(TargetsChange change) {
    _refresh_targets();
    if (change == TargetsChange::Cleared)
        shop_->clear_targets();  // picking stops and the overlay's marks go too
    else
        shop_->set_targets(targets().keys());
}

// Redraws every PickList::SIZE slot, marking the carry only when a hero's key equals the current
// comp's non-empty carry.
void MainWindow::_refresh_targets() {
    // A saved lineup shows its source comp as the current comp, so its carry is marked too.
    const QString carry = selection().current_comp() ? selection().current_comp()->carry : QString();
    for (int i = 0; i < PickList::SIZE; ++i) {
        const std::optional<Hero> &hero = targets()[size_t(i)];
        QStringList names;
        const QStringList urls = _hero_item_urls(hero, &names);
        ui_.bot_panel->pick_area()->show_hero(i, hero, urls, hero && !carry.isEmpty() && hero->key == carry, names);
    }
    // Active traits are recomputed from the target heroes on every redraw.
    ui_.bot_panel->pick_area()->show_traits(active_traits(targets().heroes(), *api()), *api()->traits());
}

void MainWindow::_clear_targets() {
    picks_->clear_targets();
    _set_ocr_status(shop_->region_ready() ? ShopController::NO_TARGETS : ShopController::NOT_CALIBRATED,
                    StatusKind::Busy);
}

// Returns one icon per equipped item, at most PickList::MAX_ITEMS. An unknown key gives an empty
// url so positions stay aligned with the names, and a name falls back to the key when the item or
// its name is missing.
QStringList MainWindow::_hero_item_urls(const std::optional<Hero> &hero, QStringList *names) const {
    QStringList urls;
    if (!hero) return urls;
    const auto items = api()->items();
    for (const QString &key : hero->equips.mid(0, PickList::MAX_ITEMS)) {
        const ItemInfo *item = items->find(key);
        urls << (item ? item->icon : QString());
        if (names) *names << (item && !item->name.isEmpty() ? item->name : key);
    }
    return urls;
}

// Each unit in the current data becomes a Hero for the picker.
std::vector<Hero> MainWindow::_all_heroes() const {
    const auto units = api()->units();
    std::vector<Hero> heroes;
    heroes.reserve(size_t(units->size()));
    for (const auto &[key, unit] : *units) heroes.push_back(PickList::hero_from_unit(key, unit));
    return heroes;
}

}  // namespace velkor
