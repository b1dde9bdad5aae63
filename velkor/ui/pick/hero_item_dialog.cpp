/*
 * Builds the item picker for one hero. The constructor first trims the incoming selection, then
 * builds two scrollable grid pages of ItemChoiceButton: normal items in NORMAL_TFT_ITEM_KEYS
 * order, and set 17 emblems sorted by shown name. Every button's toggled_item signal goes to
 * toggle, which edits selected_ and then calls _refresh_buttons. That method rewrites the count
 * label and every button's selected and enabled state from selected_. buttons_ holds every key of
 * both pages, so it must be filled by _build_page before the first refresh.
 */
#include "velkor/ui/pick/hero_item_dialog.h"

#include <algorithm>

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include "velkor/ui/widgets/remote_image.h"

namespace velkor {

// Each key's index here is both its place on the first page and its value in
// normal_tft_item_order. Keys missing from the dialog's ItemMap are skipped when the page is
// built, so later items move up to fill the gap.
const QStringList NORMAL_TFT_ITEM_KEYS = {
    "TFT_Item_Deathblade",       "TFT_Item_MadredsBloodrazor",
    "TFT_Item_HextechGunblade",  "TFT_Item_SpearOfShojin",
    "TFT_Item_GuardianAngel",    "TFT_Item_Bloodthirster",
    "TFT_Item_SteraksGage",      "TFT_Item_InfinityEdge",
    "TFT_Item_RapidFireCannon",  "TFT_Item_GuinsoosRageblade",
    "TFT_Item_StatikkShiv",      "TFT_Item_TitansResolve",
    "TFT_Item_RunaansHurricane", "TFT_Item_Leviathan",
    "TFT_Item_LastWhisper",      "TFT_Item_RabadonsDeathcap",
    "TFT_Item_ArchangelsStaff",  "TFT_Item_Crownguard",
    "TFT_Item_IonicSpark",       "TFT_Item_Morellonomicon",
    "TFT_Item_JeweledGauntlet",  "TFT_Item_BlueBuff",
    "TFT_Item_FrozenHeart",      "TFT_Item_AdaptiveHelm",
    "TFT_Item_Redemption",       "TFT_Item_UnstableConcoction",
    "TFT_Item_BrambleVest",      "TFT_Item_GargoyleStoneplate",
    "TFT_Item_RedBuff",          "TFT_Item_NightHarvester",
    "TFT_Item_DragonsClaw",      "TFT_Item_SpectralGauntlet",
    "TFT_Item_Quicksilver",      "TFT_Item_WarmogsArmor",
    "TFT_Item_PowerGauntlet",    "TFT_Item_ThiefsGloves",
};

const QHash<QString, int> &normal_tft_item_order() {
    // Built once, on the first call, by the lambda. For example, TFT_Item_Deathblade maps to 0 and
    // TFT_Item_ThiefsGloves to 35.
    static const QHash<QString, int> order = [] {
        QHash<QString, int> positions;
        for (int i = 0; i < NORMAL_TFT_ITEM_KEYS.size(); ++i) positions.insert(NORMAL_TFT_ITEM_KEYS[i], i);
        return positions;
    }();
    return order;
}

// The prefix and the type must both match. Then either the key contains Emblem or the shown name
// ends in the emblem word, so an emblem whose key lacks Emblem is still caught by its name.
bool is_set17_emblem(const QString &key, const ItemInfo &item) {
    return key.startsWith(QStringLiteral("TFT17_Item_")) && item.type == QStringLiteral("zhuanzhi") &&
           (key.contains(QStringLiteral("Emblem")) || item.name.endsWith(QStringLiteral("纹章")));
}

// A normal item passes on its key alone, even when it is absent from `items`. An emblem needs its
// record, which value() fetches, giving a default record for an unknown key.
bool is_selectable_item(const QString &key, const ItemMap &items) {
    return normal_tft_item_order().contains(key) || is_set17_emblem(key, items.value(key));
}

ItemChoiceButton::ItemChoiceButton(const QString &key, const ItemInfo &item, bool selected, QWidget *parent)
    : PictureChoiceButton(item.icon, selected, ITEM_PICKER_ICON_SIZE, parent), key_(key), item_(item) {
    // The tooltip falls back to the key when the name is empty. paintEvent draws this same text
    // when no image is loaded.
    setToolTip(item.name.isEmpty() ? key : item.name);
    // The click only reports the key. HeroItemDialog::toggle decides whether the change is
    // allowed.
    connect(this, &QPushButton::clicked, this, [this] { emit toggled_item(key_); });
}

void ItemChoiceButton::paintEvent(QPaintEvent *) {
    // The enabled state is not drawn: a disabled button looks unselected and only ignores clicks.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QRectF frame(1.5, 1.5, 45, 45);
    // Selection changes only the border's colour and width. The veil and tick below mark it more
    // strongly.
    QPen pen(QColor(is_selected() ? "#e8c374" : "#3a4154"));
    pen.setWidthF(is_selected() ? 2.0 : 1.3);
    painter.setPen(pen);
    painter.setBrush(QColor("#171d2a"));
    painter.drawRoundedRect(frame, 6, 6);
    if (!image().isNull()) {
        // save/restore undoes any painter state set by cover_prepare and draw_cover, so the later
        // veil is drawn over the whole frame.
        painter.save();
        cover_prepare(painter, frame.adjusted(1, 1, -1, -1), 5);
        draw_cover(painter, image(), frame, devicePixelRatioF());
        painter.restore();
    } else {
        draw_fallback_name(painter, frame, toolTip());
    }
    if (is_selected()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(10, 13, 20, 150));
        painter.drawRoundedRect(frame, 6, 6);
        QFont font = painter.font();
        font.setBold(true);
        font.setPointSize(13);
        painter.setFont(font);
        painter.setPen(QColor("#ffffff"));
        painter.drawText(frame, Qt::AlignCenter, QStringLiteral("✓"));
    }
}

HeroItemDialog::HeroItemDialog(QWidget *parent, const Hero &hero, const ItemMap &items,
                               const QStringList &selected_items)
    : PopupDialog(parent, hero.name + QStringLiteral(" · 装备/纹章"), DIALOG_WIDTH, DIALOG_HEIGHT, Body::none),
      items_(items) {
    // Drops duplicates and unselectable keys, keeps the order and stops at the limit. For example,
    // with a limit of 3 and X not selectable, [A, A, B, X, C, D] becomes [A, B, C].
    for (const QString &key : selected_items) {
        if (selected_.size() == HERO_ITEM_LIMIT) break;
        if (!selected_.contains(key) && is_selectable_item(key, items_)) selected_.append(key);
    }

    count_ = new QLabel(frame);
    count_->setObjectName(QStringLiteral("pickerCount"));
    header->insertWidget(1, count_);

    QStringList normal;
    for (const QString &key : NORMAL_TFT_ITEM_KEYS)
        if (items_.contains(key)) normal.append(key);
    // The shown name comes first in each pair so the sort below orders by it. The key rides along
    // to build the page.
    std::vector<std::pair<QString, QString>> emblems;  // (shown name, key)
    for (const auto &[key, item] : items_)
        if (is_set17_emblem(key, item)) emblems.emplace_back(item.name.isEmpty() ? key : item.name, key);
    // Compares names as QString does, by code units. Equal names keep the ItemMap's iteration
    // order because the sort is stable.
    std::stable_sort(emblems.begin(), emblems.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList emblem_keys;
    for (const auto &entry : emblems) emblem_keys.append(entry.second);

    tabs_ = new QTabWidget(frame);
    tabs_->setObjectName(QStringLiteral("itemTabs"));
    tabs_->addTab(_build_page(normal), QStringLiteral("装备"));
    tabs_->addTab(_build_page(emblem_keys), QStringLiteral("纹章"));
    frame_layout->addWidget(tabs_, 1);

    auto *footer = new QHBoxLayout();
    footer->setContentsMargins(10, 7, 10, 8);
    auto *hint = new QLabel(QStringLiteral("点击图标添加/删除，最多 3 件"), frame);
    hint->setObjectName(QStringLiteral("pickerHint"));
    done_ = new QPushButton(QStringLiteral("完成"), frame);
    done_->setObjectName(QStringLiteral("pickerDone"));
    done_->setAutoDefault(false);
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(hint);
    footer->addStretch(1);
    footer->addWidget(done_);
    frame_layout->addLayout(footer);

    // Runs after both pages exist so every button in buttons_ gets its enabled state. The buttons
    // were built with their selected flag but are not yet disabled for a full selection.
    _refresh_buttons();
}

QWidget *HeroItemDialog::_build_page(const QStringList &keys) {
    auto *scroll = new QScrollArea();
    scroll->setWidgetResizable(true);
    scroll->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setObjectName(QStringLiteral("itemPageScroll"));
    scroll->viewport()->setAutoFillBackground(false);

    auto *host = new QWidget();
    host->setAttribute(Qt::WA_TranslucentBackground, true);
    host->setObjectName(QStringLiteral("itemPageHost"));
    auto *row = new QHBoxLayout(host);
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(0);

    auto *grid_widget = new QWidget(host);
    // Exactly the columns plus the gaps between them, with no trailing gap, so the two stretches
    // around grid_widget centre it.
    grid_widget->setFixedWidth(ITEM_PICKER_COLUMNS * ITEM_PICKER_ICON_SIZE +
                               (ITEM_PICKER_COLUMNS - 1) * ITEM_PICKER_GRID_GAP);
    auto *grid = new QGridLayout(grid_widget);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(ITEM_PICKER_GRID_GAP);
    grid->setVerticalSpacing(ITEM_PICKER_GRID_GAP);
    grid->setAlignment(Qt::AlignTop);
    for (int i = 0; i < keys.size(); ++i) {
        const QString &key = keys[i];
        auto *button = new ItemChoiceButton(key, items_.value(key), selected_.contains(key), grid_widget);
        connect(button, &ItemChoiceButton::toggled_item, this, &HeroItemDialog::toggle);
        // Row-major placement: index i goes to row i / columns and column i % columns.
        grid->addWidget(button, i / ITEM_PICKER_COLUMNS, i % ITEM_PICKER_COLUMNS);
        // The two pages never share a key, since normal keys and emblem keys differ in prefix. So
        // no button is overwritten here.
        buttons_[key] = button;
    }
    // Ceiling division: with c columns, 2c + 1 keys need 3 rows. The stretch goes on the first
    // empty row, which keeps the buttons packed at the top.
    const int rows = (int(keys.size()) + ITEM_PICKER_COLUMNS - 1) / ITEM_PICKER_COLUMNS;
    grid->setRowStretch(rows, 1);

    row->addStretch(1);
    row->addWidget(grid_widget);
    row->addStretch(1);
    scroll->setWidget(host);
    return scroll;
}

void HeroItemDialog::toggle(const QString &key) {
    // Removing always succeeds. Adding needs room and a selectable key. Any other call returns
    // without a refresh, which matters because toggle is public and can be called for a key with
    // no button.
    if (selected_.contains(key))
        selected_.removeAll(key);
    else if (selected_.size() < HERO_ITEM_LIMIT && is_selectable_item(key, items_))
        selected_.append(key);
    else
        return;
    _refresh_buttons();
}

void HeroItemDialog::_refresh_buttons() {
    // The denominator is fixed text and does not follow HERO_ITEM_LIMIT.
    count_->setText(QString::number(selected_.size()) + QStringLiteral(" / 3"));
    const bool full = selected_.size() >= HERO_ITEM_LIMIT;
    for (const auto &[key, button] : buttons_) {
        const bool chosen = selected_.contains(key);
        button->set_selected(chosen);
        // When the selection is full, only the chosen buttons stay enabled so they can still be
        // removed. With 3 chosen, every other button ignores clicks.
        button->setEnabled(chosen || !full);
    }
}

}  // namespace velkor
