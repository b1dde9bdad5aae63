// The hero picker: cost tabs, ticks across tabs up to ten, accept and reject, and its tiles.
#include <QGridLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "pick/pixels.h"
#include "velkor/core/base/image_cache.h"
#include "velkor/ui/pick/hero_picker_dialog.h"

using namespace velkor;
using namespace velkor::test;

namespace {

Hero make_hero(const QString &key, const QString &name, int cost) {
    Hero hero;
    hero.key = key;
    hero.name = name;
    hero.cost = cost;
    hero.icon = QStringLiteral("http://127.0.0.1:1/") + key + QStringLiteral(".png");
    return hero;
}

// Twelve 1-cost heroes named out of code order, two 2-cost heroes, one 4-cost hero, no 3 or 5.
std::vector<Hero> candidates() {
    std::vector<Hero> heroes;
    const QStringList names = {"丙", "甲", "乙", "丁", "戊", "己", "庚", "辛", "壬", "癸", "子", "丑"};
    for (int i = 0; i < names.size(); ++i) heroes.push_back(make_hero(QStringLiteral("K%1").arg(i), names[i], 1));
    heroes.push_back(make_hero("T1", "二号", 2));
    heroes.push_back(make_hero("T2", "一号", 2));
    heroes.push_back(make_hero("F1", "四号", 4));
    return heroes;
}

QStringList tile_names(const HeroPickerDialog &dialog) {
    QStringList names;
    for (HeroChoiceButton *tile : dialog.tiles()) names << tile->hero().name;
    return names;
}

HeroChoiceButton *tile(const HeroPickerDialog &dialog, const QString &key) {
    for (HeroChoiceButton *t : dialog.tiles())
        if (t->hero().key == key) return t;
    return nullptr;
}

TEST(HeroPicker, LayoutTextsAndNames) {
    HeroPickerDialog dialog(nullptr, candidates(), {}, 1);
    EXPECT_EQ(dialog.size(), QSize(340, 392));
    EXPECT_TRUE(dialog.isModal());
    EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(dialog.testAttribute(Qt::WA_TranslucentBackground));
    ASSERT_NE(dialog.findChild<QWidget *>("heroPicker"), nullptr);
    EXPECT_EQ(dialog.findChild<QLabel *>("pickerTitle")->text(), "选择英雄");
    EXPECT_EQ(dialog.findChild<QLabel *>("pickerHint")->text(), "可连续选择，再统一完成");
    EXPECT_EQ(dialog.findChild<QPushButton *>("pickerClose")->text(), "×");
    EXPECT_EQ(dialog.findChild<QPushButton *>("pickerDone")->text(), "完成");
    EXPECT_EQ(dialog.count_label()->objectName(), "pickerCount");
    EXPECT_EQ(dialog.count_label()->text(), "0 / 10");
    for (int n = 1; n <= 5; ++n) {
        EXPECT_EQ(dialog.cost_tab(n)->objectName(), QStringLiteral("costTab%1").arg(n));
        EXPECT_EQ(dialog.cost_tab(n)->text(), QStringLiteral("%1 费").arg(n));
        EXPECT_TRUE(dialog.cost_tab(n)->isCheckable());
        EXPECT_EQ(dialog.cost_tab(n)->isChecked(), n == 1);
    }
    EXPECT_EQ(dialog.grid()->parentWidget()->width(), 253);

    // Tiles of the shown cost, by name in character-code order, four to a row.
    QStringList sorted = tile_names(dialog);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(tile_names(dialog), sorted);
    ASSERT_EQ(dialog.tiles().size(), 12);
    for (int i = 0; i < 12; ++i) {
        int row, column, rs, cs;
        dialog.grid()->getItemPosition(dialog.grid()->indexOf(dialog.tiles()[i]), &row, &column, &rs, &cs);
        EXPECT_EQ(row, i / 4);
        EXPECT_EQ(column, i % 4);
    }
    HeroChoiceButton *first = dialog.tiles().front();
    EXPECT_EQ(first->size(), QSize(58, 58));
    EXPECT_EQ(first->toolTip(), first->hero().name);
    EXPECT_EQ(first->cursor().shape(), Qt::PointingHandCursor);
}

TEST(HeroPicker, TabsShowTheirCostAndACostWithoutHeroesShowsAnEmptyGrid) {
    HeroPickerDialog dialog(nullptr, candidates(), {}, 2);
    EXPECT_TRUE(dialog.cost_tab(2)->isChecked());
    EXPECT_EQ(tile_names(dialog), QStringList({"一号", "二号"}));
    dialog.cost_tab(3)->click();
    EXPECT_EQ(dialog.cost, 3);
    EXPECT_TRUE(dialog.tiles().isEmpty());
    for (int n = 1; n <= 5; ++n) EXPECT_EQ(dialog.cost_tab(n)->isChecked(), n == 3);
    dialog.cost_tab(4)->click();
    EXPECT_EQ(tile_names(dialog), QStringList({"四号"}));
}

TEST(HeroPicker, TicksSurviveTabsCountAllTabsAndStopAtTen) {
    HeroPickerDialog dialog(nullptr, candidates(), {"K3", "T1", "K3", "K5"}, 1);
    // Repeats counted once; the keys passed in come first, in their order.
    EXPECT_EQ(dialog.selected, QStringList({"K3", "T1", "K5"}));
    EXPECT_EQ(dialog.count_label()->text(), "3 / 10");
    EXPECT_TRUE(tile(dialog, "K3")->is_selected());
    EXPECT_FALSE(tile(dialog, "K0")->is_selected());

    dialog.cost_tab(4)->click();
    tile(dialog, "F1")->click();
    dialog.cost_tab(1)->click();
    EXPECT_TRUE(tile(dialog, "K3")->is_selected());
    EXPECT_EQ(dialog.count_label()->text(), "4 / 10");
    for (const char *key : {"K0", "K1", "K2", "K4", "K6", "K7"}) tile(dialog, key)->click();
    EXPECT_EQ(dialog.selected, QStringList({"K3", "T1", "K5", "F1", "K0", "K1", "K2", "K4", "K6", "K7"}));
    EXPECT_EQ(dialog.count_label()->text(), "10 / 10");

    // Full: an unticked tile changes nothing; a ticked one unticks.
    tile(dialog, "K8")->click();
    EXPECT_EQ(dialog.selected.size(), 10);
    EXPECT_FALSE(tile(dialog, "K8")->is_selected());
    tile(dialog, "K5")->click();
    EXPECT_EQ(dialog.count_label()->text(), "9 / 10");
    EXPECT_FALSE(dialog.selected.contains("K5"));
    tile(dialog, "K8")->click();
    EXPECT_EQ(dialog.selected.back(), "K8");
}

TEST(HeroPicker, AnIgnoredEleventhTickIsSaidAndTheHintReturnsOnTheNextChange) {
    HeroPickerDialog dialog(nullptr, candidates(), {"K0", "K1", "K2", "K3", "K4", "K5", "K6", "K7", "K8", "K9"}, 1);
    EXPECT_EQ(dialog.hint_label()->text(), HeroPickerDialog::HINT);
    tile(dialog, "K10")->click();
    EXPECT_EQ(dialog.selected.size(), 10);
    EXPECT_EQ(dialog.hint_label()->text(), "已选满 10 个英雄，取消一个后再选");
    EXPECT_TRUE(dialog.hint_label()->property("full").toBool());
    tile(dialog, "K9")->click();
    EXPECT_EQ(dialog.hint_label()->text(), HeroPickerDialog::HINT);
    EXPECT_FALSE(dialog.hint_label()->property("full").toBool());
}

TEST(HeroPicker, ATraitTicksItsHeroesCheapestFirstUpToTen) {
    std::vector<Hero> heroes = candidates();
    // 斗士: four 1-cost heroes, one 2-cost and the 4-cost one; 法师: two heroes.
    for (Hero &hero : heroes) {
        if (QStringList{"K0", "K1", "K2", "K3", "T1", "F1"}.contains(hero.key)) hero.traits << "斗士";
        if (QStringList{"K4", "T2"}.contains(hero.key)) hero.traits << "法师";
    }
    HeroPickerDialog dialog(nullptr, heroes, {"K4", "K5", "K6", "K7", "K8", "K9"}, 2);
    QStringList names;
    for (QPushButton *button : dialog.trait_buttons()) names << button->text();
    EXPECT_EQ(names, (QStringList{"斗士", "法师"}));
    EXPECT_EQ(dialog.trait_buttons()[0]->objectName(), "pickerTrait");

    // Six ticked: four more fit, by cost then name in character-code order (丁 K3, 丙 K0, 乙 K2,
    // 甲 K1 are the 1-costs).
    dialog.trait_buttons()[0]->click();
    EXPECT_EQ(dialog.selected, (QStringList{"K4", "K5", "K6", "K7", "K8", "K9", "K3", "K0", "K2", "K1"}));
    EXPECT_EQ(dialog.count_label()->text(), "10 / 10");
    EXPECT_EQ(dialog.hint_label()->text(), HeroPickerDialog::FULL_HINT) << "二号 and 四号 did not fit";
    EXPECT_EQ(dialog.cost, 2);  // the tab shown stays
    EXPECT_FALSE(tile(dialog, "T1")->is_selected());

    // A trait whose heroes are all ticked or fit changes only what it must.
    dialog.selected = {"K4"};
    dialog.trait_buttons()[1]->click();
    EXPECT_EQ(dialog.selected, (QStringList{"K4", "T2"}));
    EXPECT_EQ(dialog.hint_label()->text(), HeroPickerDialog::HINT);
    EXPECT_TRUE(tile(dialog, "T2")->is_selected());

    HeroPickerDialog without_traits(nullptr, candidates(), {}, 1);
    EXPECT_TRUE(without_traits.trait_buttons().isEmpty());
}

TEST(HeroPicker, CloseAndDoneAcceptKeepingTicksEscapeRejects) {
    for (const char *button : {"pickerClose", "pickerDone"}) {
        HeroPickerDialog dialog(nullptr, candidates(), {"K1"}, 1);
        dialog.show();
        tile(dialog, "K2")->click();
        dialog.findChild<QPushButton *>(button)->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted) << button;
        EXPECT_EQ(dialog.selected, QStringList({"K1", "K2"})) << button;
    }
    HeroPickerDialog dialog(nullptr, candidates(), {"K1"}, 1);
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST(HeroPicker, TilePaintsFrameIconNameAndTick) {
    const Hero hero = make_hero("TILE", "阿狸", 3);
    HeroChoiceButton button(hero, false);
    QSignalSpy toggles(&button, &HeroChoiceButton::toggled_hero);
    QImage image = rendered(button);
    EXPECT_TRUE(near_colour(pixel_at(image, 1.5, 29), QColor("#3d8bff"), 30));
    EXPECT_TRUE(near_colour(pixel_at(image, 29, 20), QColor("#1c2030"), 3));
    // The name band's white text along the bottom.
    EXPECT_TRUE(has_colour(image, QRectF(3, 42, 52, 14), Qt::white, 30));

    emit ImageCache::instance()->image_ready(hero.icon, png_bytes(20, 20, Qt::green));
    EXPECT_TRUE(button.has_image());
    image = rendered(button);
    EXPECT_TRUE(near_colour(pixel_at(image, 29, 20), Qt::green, 3));

    button.set_selected(true);
    image = rendered(button);
    // The veil darkens the icon; the tick is white.
    const QColor veiled = pixel_at(image, 10, 12);
    EXPECT_LT(veiled.green(), 120);
    EXPECT_TRUE(has_colour(image, QRectF(20, 20, 18, 18), Qt::white, 40));

    button.click();
    ASSERT_EQ(toggles.count(), 1);
    EXPECT_EQ(toggles[0][0].toString(), "TILE");
    HeroChoiceButton unknown_cost(make_hero("X", "某", 9), false);
    EXPECT_TRUE(near_colour(pixel_at(rendered(unknown_cost), 1.5, 29), QColor("#8d97a5"), 30));
}

}  // namespace
