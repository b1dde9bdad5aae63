/*
 * Builds a frameless modal hero picker. Cost tabs choose which cost's heroes fill the grid, while
 * tiles and trait buttons edit the public selected list. _render rebuilds the count, the checked
 * tab and the whole tile grid from heroes, selected and cost. Because tiles are recreated on every
 * render, the selection lives only in selected, never in the tiles. _toggle and _tick_trait both
 * pass to _show_full whether the limit refused a tick; that swaps the footer hint and its full
 * property.
 */
#include "velkor/ui/pick/hero_picker_dialog.h"

#include <algorithm>

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "velkor/ui/widgets/hscroll_area.h"
#include "velkor/ui/widgets/remote_image.h"
#include "velkor/ui/widgets/repolish.h"
#include "velkor/ui/widgets/style_sheet.h"

namespace velkor {

namespace {

// Every tile is drawn into this fixed rectangle, whatever the button's size.
const QRectF TILE_RECT(1.5, 1.5, 55, 55);
// Tab n, for n from 1 to 5, shows the heroes whose cost is n.
constexpr int COST_TABS = 5;

}  // namespace

const QString HeroPickerDialog::HINT = QStringLiteral("可连续选择，再统一完成");
const QString HeroPickerDialog::FULL_HINT = QStringLiteral("已选满 10 个英雄，取消一个后再选");

HeroChoiceButton::HeroChoiceButton(const Hero &hero, bool selected, QWidget *parent)
    : PictureChoiceButton(hero.icon, selected, HERO_PICKER_ICON_SIZE, parent), hero_(hero) {
    setToolTip(hero_.name);
    // Reports only the key. The dialog replaces this tile on the next render, so the tile never
    // updates its own state.
    connect(this, &QPushButton::clicked, this, [this] { emit toggled_hero(hero_.key); });
}

void HeroChoiceButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(cost_color(hero_.cost), 2.5));
    painter.setBrush(QColor(QStringLiteral("#1c2030")));
    painter.drawRoundedRect(TILE_RECT, 6, 6);

    // The image and the name band are clipped inside the border. Clipping is turned off afterwards
    // so the veil covers the border too.
    cover_prepare(painter, TILE_RECT.adjusted(1, 1, -1, -1), 5);
    draw_cover(painter, image(), TILE_RECT, devicePixelRatioF());
    draw_name_band(painter, hero_.name, TILE_RECT.x() + 1, TILE_RECT.bottom() - 15, TILE_RECT.width() - 2);
    painter.setClipping(false);

    // Unticked tiles end here, with no veil.
    if (!is_selected()) return;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(10, 13, 20, 175));
    painter.drawRoundedRect(TILE_RECT, 6, 6);
    QFont font = painter.font();
    font.setBold(true);
    font.setPointSize(14);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(TILE_RECT, Qt::AlignCenter, QStringLiteral("✓"));
}

// Keys are deduplicated with their order kept. They are neither capped nor checked against heroes
// here, so a count above ten is shown as given, and further ticks are refused until enough are
// removed.
HeroPickerDialog::HeroPickerDialog(QWidget *parent, std::vector<Hero> heroes_, const QStringList &selected_keys,
                                   int initial_cost)
    : QDialog(parent), heroes(std::move(heroes_)), cost(initial_cost) {
    for (const QString &key : selected_keys) {
        if (!selected.contains(key)) selected << key;
    }
    setWindowTitle(QStringLiteral("选择英雄"));
    setModal(true);
    // Frameless and translucent, so the styled "heroPicker" frame gives the dialog its only
    // visible shape.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setFixedSize(WIDTH, HEIGHT);
    setStyleSheet(style_sheet(StyleSheet::window));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("heroPicker"));
    outer->addWidget(frame);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *head = new QHBoxLayout();
    head->setContentsMargins(11, 8, 8, 8);
    head->setSpacing(8);
    auto *title = new QLabel(QStringLiteral("选择英雄"), frame);
    title->setObjectName(QStringLiteral("pickerTitle"));
    head->addWidget(title);
    count_ = new QLabel(frame);
    count_->setObjectName(QStringLiteral("pickerCount"));
    head->addWidget(count_);
    head->addStretch();
    auto *close = new QPushButton(QStringLiteral("×"), frame);
    close->setObjectName(QStringLiteral("pickerClose"));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    head->addWidget(close);
    layout->addLayout(head);

    auto *tabs = new QHBoxLayout();
    tabs->setContentsMargins(9, 7, 9, 4);
    tabs->setSpacing(4);
    for (int n = 1; n <= COST_TABS; ++n) {
        auto *tab = new QPushButton(QString::number(n) + QStringLiteral(" 费"), frame);
        // Each tab gets its own object name, costTab1 to costTab5, so the style sheet can style
        // each cost apart.
        tab->setObjectName(QStringLiteral("costTab") + QString::number(n));
        tab->setCheckable(true);
        tab->setAutoDefault(false);
        // n is captured by value, so each tab keeps its own cost.
        connect(tab, &QPushButton::clicked, this, [this, n] { _show_cost(n); });
        tabs->addWidget(tab);
        cost_tabs_ << tab;
    }
    layout->addLayout(tabs);
    layout->addWidget(_build_trait_row(frame));

    auto *scroll = new QScrollArea(frame);
    scroll->setObjectName(QStringLiteral("pickerScroll"));
    scroll->setWidgetResizable(true);
    scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("pickerContent"));
    auto *centring = new QHBoxLayout(content);
    centring->setContentsMargins(0, 0, 0, 0);
    centring->addStretch(1);
    auto *grid_widget = new QWidget(content);
    grid_widget->setFixedWidth(HERO_PICKER_COLUMNS * HERO_PICKER_ICON_SIZE +
                               (HERO_PICKER_COLUMNS - 1) * HERO_PICKER_GRID_GAP);
    grid_ = new QGridLayout(grid_widget);
    grid_->setContentsMargins(0, 6, 0, 6);
    grid_->setHorizontalSpacing(HERO_PICKER_GRID_GAP);
    grid_->setVerticalSpacing(HERO_PICKER_GRID_GAP);
    grid_->setAlignment(Qt::AlignTop);
    centring->addWidget(grid_widget, 0, Qt::AlignTop);
    centring->addStretch(1);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    auto *foot = new QHBoxLayout();
    foot->setContentsMargins(10, 7, 10, 8);
    hint_ = new QLabel(HINT, frame);
    hint_->setObjectName(QStringLiteral("pickerHint"));
    foot->addWidget(hint_);
    foot->addStretch();
    auto *done = new QPushButton(QStringLiteral("完成"), frame);
    done->setObjectName(QStringLiteral("pickerDone"));
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    foot->addWidget(done);
    layout->addLayout(foot);

    // Fills the grid and the count for the initial cost before the dialog is shown.
    _render();
}

void HeroPickerDialog::_show_cost(int shown) {
    // Not range-checked. A cost with no heroes leaves the grid empty, and a cost outside 1 to 5
    // leaves no tab checked.
    cost = shown;
    _render();
}

QWidget *HeroPickerDialog::_build_trait_row(QWidget *parent) {
    QStringList traits;
    // Collects each non-empty trait once, then sorts by QString comparison, so the buttons appear
    // in code-unit order.
    for (const Hero &hero : heroes)
        for (const QString &trait : hero.traits)
            if (!trait.isEmpty() && !traits.contains(trait)) traits << trait;
    std::sort(traits.begin(), traits.end());

    auto *scroll = new HScrollArea(parent);
    scroll->setObjectName(QStringLiteral("pickerTraits"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("pickerTraitContent"));
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(9, 2, 9, 4);
    row->setSpacing(4);
    for (const QString &trait : traits) {
        auto *button = new QPushButton(trait, content);
        button->setObjectName(QStringLiteral("pickerTrait"));
        button->setAutoDefault(false);
        button->setCursor(Qt::PointingHandCursor);
        button->setToolTip(QStringLiteral("选中全部「") + trait + QStringLiteral("」英雄"));
        // trait is captured by value, so the lambda outlives this loop's variable.
        connect(button, &QPushButton::clicked, this, [this, trait] { _tick_trait(trait); });
        row->addWidget(button);
        trait_buttons_ << button;
    }
    row->addStretch(1);
    scroll->setWidget(content);
    scroll->setFixedHeight(34);
    // With no traits the row is hidden and takes no space.
    scroll->setVisible(!traits.isEmpty());
    return scroll;
}

// Returns pointers into heroes. They stay valid only while that public vector is not resized or
// replaced.
std::vector<const Hero *> HeroPickerDialog::heroes_of_trait(const QString &trait) const {
    std::vector<const Hero *> members;
    for (const Hero &hero : heroes)
        if (hero.traits.contains(trait)) members.push_back(&hero);
    // By cost, then by name. For example, (2, B), (1, Z), (1, A) becomes (1, A), (1, Z), (2, B).
    std::stable_sort(members.begin(), members.end(), [](const Hero *a, const Hero *b) {
        return a->cost != b->cost ? a->cost < b->cost : a->name < b->name;
    });
    return members;
}

void HeroPickerDialog::_toggle(const QString &key) {
    // Only an add refused for the limit sets full. Any successful toggle puts the normal hint
    // back.
    bool full = false;
    if (selected.contains(key))
        selected.removeAll(key);
    else if (selected.size() < MAX_SELECTED)
        selected << key;
    else
        full = true;
    _show_full(full);
    _render();
}

void HeroPickerDialog::_tick_trait(const QString &trait) {
    bool full = false;
    // Skips heroes already ticked and stops at the first one that does not fit. With 8 ticked and
    // 4 unticked members, the first two in cost-then-name order are added and the hint says full.
    for (const Hero *hero : heroes_of_trait(trait)) {
        if (selected.contains(hero->key)) continue;
        if (selected.size() >= MAX_SELECTED) {
            full = true;
            break;
        }
        selected << hero->key;
    }
    _show_full(full);
    _render();
}

void HeroPickerDialog::_show_full(bool full) {
    hint_->setText(full ? FULL_HINT : HINT);
    // The property feeds style-sheet selectors. repolish makes them apply again, since changing a
    // property alone does not restyle the label.
    hint_->setProperty("full", full);
    repolish(hint_);
}

void HeroPickerDialog::_render() {
    count_->setText(QString::number(selected.size()) + QStringLiteral(" / 10"));
    for (int n = 0; n < cost_tabs_.size(); ++n) cost_tabs_[n]->setChecked(n + 1 == cost);

    // deleteLater, not delete: _render runs inside _toggle, called from a tile's own toggled_hero
    // signal, so deleting that tile at once would destroy the sender mid-emit.
    for (HeroChoiceButton *tile : std::as_const(tiles_)) {
        grid_->removeWidget(tile);
        tile->hide();
        tile->deleteLater();
    }
    tiles_.clear();
    // Clears every stretch, because rowCount does not shrink after widgets are removed and an
    // earlier render may have stretched a higher row.
    for (int row = 0; row < grid_->rowCount(); ++row) grid_->setRowStretch(row, 0);

    std::vector<const Hero *> shown;
    for (const Hero &hero : heroes) {
        if (hero.cost == cost) shown.push_back(&hero);
    }
    // By character codes, as QString compares.
    std::stable_sort(shown.begin(), shown.end(), [](const Hero *a, const Hero *b) { return a->name < b->name; });
    QWidget *grid_widget = grid_->parentWidget();
    for (size_t i = 0; i < shown.size(); ++i) {
        // The tile gets its selected flag from selected, the only place the selection is stored.
        auto *tile = new HeroChoiceButton(*shown[i], selected.contains(shown[i]->key), grid_widget);
        connect(tile, &HeroChoiceButton::toggled_hero, this, &HeroPickerDialog::_toggle);
        grid_->addWidget(tile, int(i) / HERO_PICKER_COLUMNS, int(i) % HERO_PICKER_COLUMNS);
        tiles_ << tile;
    }
    // Ceiling division as in the item picker. The stretch on the first empty row keeps the tiles
    // at the top of the scroll area.
    const int rows = (int(shown.size()) + HERO_PICKER_COLUMNS - 1) / HERO_PICKER_COLUMNS;
    grid_->setRowStretch(rows, 1);
}

}  // namespace velkor
