/*
 * Builds the pick area as a vertical layout: a slot row with the logo badge, a fixed-size grid of
 * target slots and a trailing stretch, above a trait row that holds a horizontally scrolling strip
 * of trait pills. Each slot's gestures are re-emitted as the area's own signals, carrying the slot
 * index captured when the grid is built. show_hero and show_traits only change what is shown.
 * show_traits rebuilds the whole pill strip on each call. set_slot_size resizes slots and logo
 * together, so the logo stays as tall as both slot rows.
 */
#include "velkor/ui/pick/pick_area.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "velkor/ui/pick/target_slot.h"
#include "velkor/ui/pick/trait_pill.h"
#include "velkor/ui/widgets/app_logo_badge.h"
#include "velkor/ui/widgets/hscroll_area.h"

namespace velkor {

namespace {

constexpr int LOGO_GAP = 12;  // between the logo and the slots
// Fixed height of the trait scroll area; its vertical scroll bar is always off, so only horizontal
// scrolling reaches overflowing pills.
constexpr int TRAIT_ROW_HEIGHT = 28;

}  // namespace

PickArea::PickArea(int slot_size, int row_spacing, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pickArea"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(row_spacing);
    auto *slot_row = new QHBoxLayout();
    _build_slot_row(slot_size, slot_row);
    layout->addLayout(slot_row);
    // trait_row_ must exist before _build_trait_row runs, because that method adds the scroll area
    // to it.
    trait_row_ = new QHBoxLayout();
    trait_row_->setSpacing(0);
    _build_trait_row();
    layout->addLayout(trait_row_);
}

void PickArea::_build_slot_row(int slot_size, QHBoxLayout *row) {
    row->setSpacing(LOGO_GAP);
    row->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The logo covers both slot rows and the gap between them: a 42 px slot gives 2 * 42 + 4 = 88
    // px.
    logo_ = new AppLogoBadge(logo_size(slot_size), this);
    row->addWidget(logo_);
    // The grid keeps its exact size and gaps where the row is a few pixels wider than the panel's
    // inner width: the slot size leaves out the window's 2 px frame on each side, so at 560 and
    // 640 px the row reaches up to 4 px into the panel's right margin instead of squeezing gaps.
    grid_ = new QWidget(this);
    grid_->setObjectName(QStringLiteral("targetGrid"));
    auto *grid = new QGridLayout(grid_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(SLOT_GAP);
    grid->setVerticalSpacing(SLOT_GAP);
    // With a fixed-size constraint the grid widget always takes its layout's size hint, so a later
    // set_slot_size also resizes the grid.
    grid->setSizeConstraint(QLayout::SetFixedSize);
    for (int i = 0; i < SLOT_COUNT; ++i) {
        auto *slot = new TargetSlot(slot_size, grid_);
        // i is captured by value, so each lambda reports its own slot's index.
        connect(slot, &TargetSlot::clicked, this, [this, i] { emit slot_clicked(i); });
        connect(slot, &TargetSlot::remove_requested, this, [this, i] { emit remove_requested(i); });
        connect(slot, &TargetSlot::item_edit_requested, this, [this, i] { emit item_edit_requested(i); });
        // Slots fill row-major: index 7 goes to row 7 / 5 = 1, column 7 % 5 = 2.
        grid->addWidget(slot, i / SLOT_COLUMNS, i % SLOT_COLUMNS);
        slots_.push_back(slot);
    }
    row->addWidget(grid_);
    // The stretch takes the spare width, keeping the logo and grid packed at the left.
    row->addStretch();
}

void PickArea::_build_trait_row() {
    trait_scroll_ = new HScrollArea(this);
    trait_scroll_->setObjectName(QStringLiteral("traitScroll"));
    // A resizable content widget is at least as wide as the viewport, so the trailing stretch
    // pushes pills to the left when they fit.
    trait_scroll_->setWidgetResizable(true);
    trait_scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    trait_scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    trait_scroll_->setFixedHeight(TRAIT_ROW_HEIGHT);
    trait_scroll_->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(trait_scroll_);
    content->setObjectName(QStringLiteral("traitContent"));
    trait_layout_ = new QHBoxLayout(content);
    trait_layout_->setContentsMargins(0, 0, 0, 0);
    trait_layout_->setSpacing(0);
    // The layout starts with a stretch as its last item, the shape show_traits rebuilds each time.
    trait_layout_->addStretch();
    trait_scroll_->setWidget(content);
    trait_row_->addWidget(trait_scroll_, 1);
}

void PickArea::set_slot_size(int slot_size) {
    // The grid's fixed-size constraint adopts the new slot sizes without any further call.
    for (TargetSlot *slot : slots_) slot->setFixedSize(slot_size, slot_size);
    logo_->setFixedSize(logo_size(slot_size), logo_size(slot_size));
}

void PickArea::show_hero(int index, const std::optional<Hero> &hero, const QStringList &item_urls, bool carry,
                         const QStringList &item_names) {
    // Indexes outside 0..SLOT_COUNT-1 are ignored.
    if (index < 0 || index >= int(slots_.size())) return;
    slots_[size_t(index)]->set_hero(hero, item_urls, carry, item_names);
}

void PickArea::show_traits(const std::vector<ActiveTrait> &traits, const TraitMap &definitions) {
    // Taking item 0 until none is left removes every pill and the trailing stretch. Widgets are
    // hidden at once and deleted through the event loop. Each layout item is deleted here,
    // including the stretch, which has no widget.
    while (QLayoutItem *item = trait_layout_->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // The pills are parented to the scroll area's content widget, which owns trait_layout_.
    QWidget *content = trait_layout_->parentWidget();
    for (const ActiveTrait &trait : traits) {
        const TraitInfo *definition = definitions.find(trait.key);
        trait_layout_->addWidget(
            new TraitPill(trait.key, trait.count, trait.active_level, definition ? *definition : TraitInfo{}, content));
    }
    // The stretch goes back last, keeping the pills left-aligned.
    trait_layout_->addStretch();
}

}  // namespace velkor
