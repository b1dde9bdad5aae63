// The hero item dialog and the naming dialog.
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "velkor/ui/pick/hero_item_dialog.h"
#include "velkor/ui/widgets/name_input_dialog.h"

using namespace velkor;

namespace {

// Every normal item, two emblems of set 17, and a few items the dialog must not offer.
ItemMap item_map(const QStringList &left_out = {}) {
    // Each normal key is stored with its own key plus "名" as its name and class "common", so a
    // button's tooltip can be predicted from its key. Keys in `left_out` are skipped, which lets a
    // test see how the grid closes the gap.
    ItemMap items;
    for (const QString &key : NORMAL_TFT_ITEM_KEYS)
        if (!left_out.contains(key)) items.insert(key, {key + "名", "", {}, "", "common"});
    // The six entries after the normal items probe the emblem tab. Only this one and the next one
    // are expected to be offered, as WhichItemsAreOffered checks one by one.
    items.insert("TFT17_Item_DarkStarEmblemItem", {"暗星纹章", "", {}, "", "zhuanzhi"});
    items.insert("TFT17_Item_Bastion", {"堡垒纹章", "", {}, "", "zhuanzhi"});               // named as an emblem
    items.insert("TFT17_Item_Radiant_Thing", {"光明之物", "", {}, "", "zhuanzhi"});         // neither rule
    items.insert("TFT16_Item_DarkStarEmblemItem", {"旧暗星纹章", "", {}, "", "zhuanzhi"});  // another set
    items.insert("TFT17_Item_FakeEmblem", {"假纹章", "", {}, "", "other"});                 // not an emblem class
    items.insert("TFT_Item_Artifact_Blade", {"神器之刃", "", {}, "", "aoen"});
    return items;
}

// Only the key and the name are set. The name is all the dialog shows of the hero, in its title.
Hero hero_named(const QString &name) {
    Hero hero;
    hero.key = "TFT17_Jinx";
    hero.name = name;
    return hero;
}

// Returns the layout of the page widget that holds the button. It is null if that layout is not a
// grid.
QGridLayout *grid_of(ItemChoiceButton *button) { return qobject_cast<QGridLayout *>(button->parentWidget()->layout()); }

// Only the row and column are returned. The spans are read and then dropped.
std::pair<int, int> cell_of(ItemChoiceButton *button) {
    QGridLayout *grid = grid_of(button);
    int row = -1, column = -1, rs = 0, cs = 0;
    grid->getItemPosition(grid->indexOf(button), &row, &column, &rs, &cs);
    return {row, column};
}

// Checks the window frame, the fixed texts, the two tabs and where every offered button sits.
TEST(HeroItemDialogTest, FrameTextsAndPages) {
    HeroItemDialog dialog(nullptr, hero_named("金克丝"), item_map(), {});
    EXPECT_EQ(dialog.size(), QSize(390, 460));
    EXPECT_TRUE(dialog.isModal());
    EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(dialog.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(dialog.findChild<QLabel *>("pickerTitle")->text(), "金克丝 · 装备/纹章");
    // The count label reads "0 / 3" because the dialog was given an empty starting selection.
    EXPECT_EQ(dialog.count_label()->text(), "0 / 3");
    EXPECT_EQ(dialog.count_label()->objectName(), "pickerCount");
    EXPECT_EQ(dialog.findChild<QLabel *>("pickerHint")->text(), "点击图标添加/删除，最多 3 件");
    EXPECT_EQ(dialog.close_button()->text(), "×");
    EXPECT_EQ(dialog.done_button()->text(), "完成");
    EXPECT_EQ(dialog.done_button()->objectName(), "pickerDone");
    EXPECT_EQ(dialog.tabs()->objectName(), "itemTabs");
    ASSERT_EQ(dialog.tabs()->count(), 2);
    EXPECT_EQ(dialog.tabs()->tabText(0), "装备");
    EXPECT_EQ(dialog.tabs()->tabText(1), "纹章");

    // 36 normal items six to a row in list order, then the two set 17 emblems sorted by name.
    ASSERT_EQ(dialog.buttons().size(), 38u);
    // A key's cell is its list index split six to a row, for example index 7 gives row 1, column
    // 1.
    for (int i = 0; i < NORMAL_TFT_ITEM_KEYS.size(); ++i) {
        ItemChoiceButton *button = dialog.buttons().at(NORMAL_TFT_ITEM_KEYS[i]);
        EXPECT_EQ(cell_of(button), std::pair(i / 6, i % 6)) << i;
        EXPECT_EQ(button->size(), QSize(48, 48));
        EXPECT_EQ(button->toolTip(), NORMAL_TFT_ITEM_KEYS[i] + "名");
    }
    EXPECT_EQ(grid_of(dialog.buttons().at("TFT_Item_Deathblade"))->parentWidget()->width(), 323);
    // "堡垒纹章" sorts before "暗星纹章" by character code (U+5821 < U+6697).
    EXPECT_EQ(cell_of(dialog.buttons().at("TFT17_Item_Bastion")), std::pair(0, 0));
    // The emblem page has its own grid, so its first button is again at row 0, column 0.
    EXPECT_EQ(cell_of(dialog.buttons().at("TFT17_Item_DarkStarEmblemItem")), std::pair(0, 1));
}

TEST(HeroItemDialogTest, WhichItemsAreOffered) {
    // HextechGunblade is left out of the map, so it must be absent and every key after it shifts
    // one cell.
    HeroItemDialog dialog(nullptr, hero_named("金克丝"), item_map({"TFT_Item_HextechGunblade"}), {});
    struct Case {
        const char *key;
        bool offered;
    };
    for (const Case &c : {Case{"TFT_Item_Deathblade", true}, Case{"TFT_Item_HextechGunblade", false},
                          Case{"TFT17_Item_DarkStarEmblemItem", true}, Case{"TFT17_Item_Bastion", true},
                          Case{"TFT17_Item_Radiant_Thing", false}, Case{"TFT16_Item_DarkStarEmblemItem", false},
                          Case{"TFT17_Item_FakeEmblem", false}, Case{"TFT_Item_Artifact_Blade", false}})
        EXPECT_EQ(dialog.buttons().contains(c.key), c.offered) << c.key;
    // A missing normal item moves the ones after it up one place.
    EXPECT_EQ(cell_of(dialog.buttons().at("TFT_Item_SpearOfShojin")), std::pair(0, 2));
    // These two positions pin the shift across the row break: the last cell of row 0 and the first
    // cell of row 1.
    EXPECT_EQ(cell_of(dialog.buttons().at("TFT_Item_SteraksGage")), std::pair(0, 5));
    EXPECT_EQ(cell_of(dialog.buttons().at("TFT_Item_InfinityEdge")), std::pair(1, 0));
}

// Each case feeds a starting list and expects what the dialog keeps. A duplicate is collapsed to
// its first place, only the first three are kept, a key the dialog does not offer is dropped
// without disturbing the order, and an empty list stays empty.
TEST(HeroItemDialogTest, StartingSelection) {
    struct Case {
        QStringList given, selected;
    };
    const QString a = "TFT_Item_Deathblade", b = "TFT_Item_Bloodthirster", c = "TFT_Item_Quicksilver",
                  d = "TFT_Item_RedBuff", emblem = "TFT17_Item_DarkStarEmblemItem", other = "TFT_Item_Artifact_Blade";
    for (const Case &t : {Case{{a, a, b}, {a, b}}, Case{{a, b, c, d}, {a, b, c}}, Case{{other, a, emblem}, {a, emblem}},
                          Case{{}, {}}}) {
        HeroItemDialog dialog(nullptr, hero_named("金克丝"), item_map(), t.given);
        EXPECT_EQ(dialog.selected(), t.selected) << t.given.join(",").toStdString();
        // The count label follows the kept list, not the given one.
        EXPECT_EQ(dialog.count_label()->text(), QString::number(t.selected.size()) + " / 3");
        for (const QString &key : t.selected) EXPECT_TRUE(dialog.buttons().at(key)->is_selected());
    }
}

TEST(HeroItemDialogTest, TogglingFillsUpToThreeAndReordersOnReAdd) {
    const QString a = "TFT_Item_Deathblade", b = "TFT_Item_Bloodthirster", c = "TFT_Item_Quicksilver",
                  d = "TFT_Item_RedBuff";
    HeroItemDialog dialog(nullptr, hero_named("金克丝"), item_map(), {a, b});
    // A real mouse click goes through the button's signal. `dialog.toggle` further down calls the
    // dialog directly.
    auto click = [&](const QString &key) { QTest::mouseClick(dialog.buttons().at(key), Qt::LeftButton); };
    // Counts enabled buttons by adding each bool as 0 or 1.
    auto enabled_count = [&] {
        int n = 0;
        for (const auto &[key, button] : dialog.buttons()) n += button->isEnabled();
        return n;
    };
    click(c);
    EXPECT_EQ(dialog.selected(), (QStringList{a, b, c}));
    EXPECT_EQ(dialog.count_label()->text(), "3 / 3");
    EXPECT_EQ(enabled_count(), 3);  // only the chosen ones take clicks
    EXPECT_FALSE(dialog.buttons().at(d)->isEnabled());
    dialog.toggle(d);  // a fourth is refused even when asked directly
    EXPECT_EQ(dialog.selected(), (QStringList{a, b, c}));

    // Deselecting one of three frees a slot, so every button is enabled again.
    click(a);
    EXPECT_EQ(dialog.selected(), (QStringList{b, c}));
    EXPECT_FALSE(dialog.buttons().at(a)->is_selected());
    EXPECT_EQ(enabled_count(), int(dialog.buttons().size()));
    // Re-adding appends at the end rather than restoring the old position.
    click(a);
    EXPECT_EQ(dialog.selected(), (QStringList{b, c, a}));
}

// Covers three ways out: the close button and the done button both accept, and Escape rejects.
TEST(HeroItemDialogTest, CloseAcceptsAndEscapeRejects) {
    const QString a = "TFT_Item_Deathblade";
    {
        HeroItemDialog dialog(nullptr, hero_named("金克丝"), item_map(), {});
        // `open` shows the dialog without blocking, so the test can go on clicking and then read
        // `result`.
        dialog.open();
        dialog.toggle(a);
        dialog.close_button()->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        // The selection made before closing is kept after the accept.
        EXPECT_EQ(dialog.selected(), QStringList{a});
    }
    {
        HeroItemDialog dialog(nullptr, hero_named("金克丝"), item_map(), {});
        dialog.open();
        dialog.done_button()->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    {
        HeroItemDialog dialog(nullptr, hero_named("金克丝"), item_map(), {});
        // For Escape the dialog must be shown and active, so the key event is delivered to it.
        dialog.show();
        dialog.activateWindow();
        dialog.toggle(a);
        QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
}

// Checks the naming dialog's texts and sizes, then shows that `text` returns exactly what was
// typed.
TEST(NameInputDialogTest, LayoutAndUntrimmedText) {
    NameInputDialog dialog(nullptr, "保存阵容", "阵容名称：", "我的阵容");
    EXPECT_EQ(dialog.windowTitle(), "保存阵容");
    EXPECT_TRUE(dialog.isModal());
    EXPECT_EQ(dialog.width(), 320);
    EXPECT_EQ(dialog.findChild<QLabel *>("nameDialogTitle")->text(), "保存阵容");
    EXPECT_EQ(dialog.edit()->text(), "我的阵容");
    // The default text starts fully selected, so typing replaces it.
    EXPECT_EQ(dialog.edit()->selectedText(), "我的阵容");
    EXPECT_EQ(dialog.save_button()->text(), "保存");
    EXPECT_TRUE(dialog.save_button()->isDefault());
    EXPECT_EQ(dialog.cancel_button()->text(), "取消");
    bool prompt_found = false;
    for (QLabel *label : dialog.findChildren<QLabel *>()) prompt_found = prompt_found || label->text() == "阵容名称：";
    EXPECT_TRUE(prompt_found);

    dialog.edit()->setText("  空格  ");
    // Surrounding spaces are kept here. Trimming is left to the window that reads the name.
    EXPECT_EQ(dialog.text(), "  空格  ");
}

TEST(NameInputDialogTest, EnterAndSaveAcceptCancelRejects) {
    struct Case {
        const char *how;
        QDialog::DialogCode result;
    };
    for (const Case &c :
         {Case{"enter", QDialog::Accepted}, Case{"save", QDialog::Accepted}, Case{"cancel", QDialog::Rejected}}) {
        NameInputDialog dialog(nullptr, "保存阵容", "阵容名称：");
        dialog.open();
        const QString how = c.how;
        // Return pressed in the edit accepts, because the save button is the default button.
        if (how == "enter")
            QTest::keyClick(dialog.edit(), Qt::Key_Return);
        else if (how == "save")
            dialog.save_button()->click();
        else
            dialog.cancel_button()->click();
        EXPECT_EQ(dialog.result(), c.result) << c.how;
    }
}

}  // namespace
