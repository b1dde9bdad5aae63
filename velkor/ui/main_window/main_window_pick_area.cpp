// The pick area: ten target slots beside the logo, the trait row under them, and every change of
// the targets handed to the shop scanner.
#include "velkor/ui/main_window/main_window.h"

#include <algorithm>

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QVBoxLayout>

#include "velkor/ui/widgets/app_logo_badge.h"
#include "velkor/ui/selector/comp_list.h"
#include "velkor/ui/pick/hero_item_dialog.h"
#include "velkor/ui/pick/hero_picker_dialog.h"
#include "velkor/ui/widgets/hscroll_area.h"
#include "velkor/ui/pick/target_slot.h"

namespace velkor {

namespace {

constexpr int SLOT_COLUMNS = 5;
constexpr int SLOT_GAP = 4;
constexpr int TARGET_ROW_SPACING = 12;
constexpr int TRAIT_ROW_HEIGHT = 28;
constexpr int PICKER_BOTTOM_GAP = 115;
constexpr int ITEM_DIALOG_BOTTOM_GAP = 90;
constexpr int DIALOG_RIGHT_GAP = 24;
constexpr int SCREEN_MARGIN = 8;

int logo_size(int slot_size) {
    return 2 * slot_size + SLOT_GAP;  // two slot rows and the gap between them
}

}  // namespace

int MainWindow::_target_slot_size() const {
    // The logo, the row gap and five slots with their gaps take 7 x slot + 32 of the panel's
    // inner width (the window less its two 12 px margins).
    return std::max(42, std::min(96, (normal_window_width_ - 24 - 32) / 7));
}

void MainWindow::_build_pick_area(QVBoxLayout *panel_layout) {
    const int slot_size = _target_slot_size();
    QWidget *panel = panel_layout->parentWidget();

    auto *target_row = new QHBoxLayout();
    target_row->setSpacing(TARGET_ROW_SPACING);
    target_row->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ui_.target_logo = new AppLogoBadge(logo_size(slot_size), panel);
    target_row->addWidget(ui_.target_logo);
    // The grid keeps its exact size and gaps where the row is a few pixels wider than the panel's
    // inner width: the slot size leaves out the window's 2 px frame on each side, so at 560 and
    // 640 px the row reaches up to 4 px into the panel's right margin instead of squeezing gaps.
    ui_.target_grid = new QWidget(panel);
    ui_.target_grid->setObjectName(QStringLiteral("targetGrid"));
    auto *grid = new QGridLayout(ui_.target_grid);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(SLOT_GAP);
    grid->setVerticalSpacing(SLOT_GAP);
    grid->setSizeConstraint(QLayout::SetFixedSize);
    ui_.target_slots.clear();
    for (int i = 0; i < PickList::SIZE; ++i) {
        auto *slot = new TargetSlot(slot_size, ui_.target_grid);
        connect(slot, &TargetSlot::clicked, this, [this, i] { _target_clicked(i); });
        connect(slot, &TargetSlot::remove_requested, this, [this, i] { _target_removed(i); });
        connect(slot, &TargetSlot::item_edit_requested, this, [this, i] { _target_items_requested(i); });
        grid->addWidget(slot, i / SLOT_COLUMNS, i % SLOT_COLUMNS);
        ui_.target_slots.push_back(slot);
    }
    target_row->addWidget(ui_.target_grid);
    target_row->addStretch();
    _build_data_state(ui_.target_grid);
    panel_layout->addLayout(target_row);

    auto *trait_row = new QHBoxLayout();
    trait_row->setSpacing(0);
    ui_.trait_scroll = new HScrollArea(panel);
    ui_.trait_scroll->setObjectName(QStringLiteral("traitScroll"));
    ui_.trait_scroll->setWidgetResizable(true);
    ui_.trait_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ui_.trait_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui_.trait_scroll->setFixedHeight(TRAIT_ROW_HEIGHT);
    ui_.trait_scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(ui_.trait_scroll);
    content->setObjectName(QStringLiteral("traitContent"));
    ui_.trait_layout = new QHBoxLayout(content);
    ui_.trait_layout->setContentsMargins(0, 0, 0, 0);
    ui_.trait_layout->setSpacing(0);
    ui_.trait_layout->addStretch();
    ui_.trait_scroll->setWidget(content);
    trait_row->addWidget(ui_.trait_scroll, 1);
    _add_comp_actions(trait_row);
    panel_layout->addLayout(trait_row);
}

void MainWindow::_apply_target_sizes() {
    const int slot_size = _target_slot_size();
    for (TargetSlot *slot : ui_.target_slots) slot->setFixedSize(slot_size, slot_size);
    if (ui_.target_logo) ui_.target_logo->setFixedSize(logo_size(slot_size), logo_size(slot_size));
}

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

void MainWindow::_target_clicked(int index) {
    if (index < 0 || index >= PickList::SIZE) return;
    if (const std::optional<Hero> &hero = targets_[size_t(index)]) {
        _show_item_sets(*hero);
        return;
    }
    HeroPickerDialog dialog(this, _all_heroes(), targets_.keys(), 1);
    _place_pick_dialog(&dialog, PICKER_BOTTOM_GAP);
    if (dialog.exec() == QDialog::Accepted) _apply_picked_hero_keys(dialog.selected);
}

void MainWindow::_target_removed(int index) {
    if (!targets_.remove(index)) return;
    _targets_changed();
    if (targets_.empty())
        _set_ocr_status(ShopController::NO_TARGETS, StatusKind::Busy);
    else
        _clear_ocr_status();
}

void MainWindow::_target_items_requested(int index) {
    if (!selection_.current_saved()) {
        // Items belong to a saved lineup: a published comp stays as published.
        _set_ocr_status(QStringLiteral("请先保存到我的阵容后再修改装备"), StatusKind::Busy);
        return;
    }
    if (!targets_[size_t(index)]) return;
    const Hero hero = *targets_[size_t(index)];
    HeroItemDialog dialog(this, hero, *api_->items(), hero.equips);
    _place_pick_dialog(&dialog, ITEM_DIALOG_BOTTOM_GAP);
    if (dialog.exec() != QDialog::Accepted) return;
    targets_.set_items(index, dialog.selected());
    _targets_changed();
    _clear_ocr_status();
    _persist_current_saved_lineup();
}

void MainWindow::_apply_picked_hero_keys(const QStringList &keys) {
    targets_.set_keys(keys, *api_->units(), true);
    _targets_changed();
    _clear_ocr_status();
}

void MainWindow::set_targets(const PickList &targets) {
    targets_ = targets;
    _targets_changed();
}

void MainWindow::_targets_changed() {
    _refresh_targets();
    _sync_pick_list();
}

void MainWindow::_refresh_targets() {
    // A saved lineup shows its source comp as selection_.current_comp(), so its carry is marked too.
    const QString carry = selection_.current_comp() ? selection_.current_comp()->carry : QString();
    for (size_t i = 0; i < ui_.target_slots.size(); ++i) {
        const std::optional<Hero> &hero = targets_[i];
        QStringList names;
        const QStringList urls = _hero_item_urls(hero, &names);
        ui_.target_slots[i]->set_hero(hero, urls, hero && !carry.isEmpty() && hero->key == carry, names);
    }
    _refresh_trait_row();
}

void MainWindow::_refresh_trait_row() {
    if (!ui_.trait_layout) return;
    while (QLayoutItem *item = ui_.trait_layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const auto traits = api_->traits();
    QWidget *content = ui_.trait_layout->parentWidget();
    for (const ActiveTrait &trait : active_traits(targets_.heroes(), *api_)) {
        const TraitInfo *definition = traits->find(trait.key);
        ui_.trait_layout->addWidget(
            new TraitPill(trait.key, trait.count, trait.active_level, definition ? *definition : TraitInfo{}, content));
    }
    ui_.trait_layout->addStretch();
}

void MainWindow::_sync_pick_list() { shop_->set_targets(targets_.keys()); }

void MainWindow::_clear_targets() {
    targets_.clear();
    shop_->clear_targets();
    _refresh_targets();
    _set_ocr_status(shop_->region_ready() ? ShopController::NO_TARGETS : ShopController::NOT_CALIBRATED,
                    StatusKind::Busy);
}

QStringList MainWindow::_hero_item_urls(const std::optional<Hero> &hero, QStringList *names) const {
    QStringList urls;
    if (!hero) return urls;
    const auto items = api_->items();
    for (const QString &key : hero->equips.mid(0, PickList::MAX_ITEMS)) {
        const ItemInfo *item = items->find(key);
        urls << (item ? item->icon : QString());
        if (names) *names << (item && !item->name.isEmpty() ? item->name : key);
    }
    return urls;
}

std::vector<Hero> MainWindow::_all_heroes() const {
    const auto units = api_->units();
    std::vector<Hero> heroes;
    heroes.reserve(size_t(units->size()));
    for (const auto &[key, unit] : *units) heroes.push_back(PickList::hero_from_unit(key, unit));
    return heroes;
}

}  // namespace velkor
