// The item-set and variants pop-ups.
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "sample_data.h"
#include "support/temp_dir.h"
#include "velkor/ui/pick/item_set_dialog.h"
#include "velkor/ui/widgets/remote_image.h"
#include "velkor/ui/pick/variants_dialog.h"

using namespace velkor;

namespace {

// Members are initialised in declaration order, so the temp dir exists before dir.file("cache") is
// used to fill the client's cache; each test gets a fresh copy of both.
class PopupsTest : public ::testing::Test {
protected:
    test::TempDataDir dir;
    std::shared_ptr<ApiClient> api = test::sample_api(dir.file("cache"));

    // Only key and name are set; the dialogs under test read nothing else from the hero.
    static Hero hero(const QString &key, const QString &name) {
        Hero h;
        h.key = key;
        h.name = name;
        return h;
    }
    // The texts of the "variantMeta" labels inside a row frame, in layout order.
    static QStringList meta_texts(QWidget *row) {
        QStringList texts;
        QLayout *layout = row->layout();
        // itemAt(i)->widget() is null for nested layouts and spacers, and qobject_cast passes null
        // through, so only labels placed directly in the row's layout are counted.
        for (int i = 0; i < layout->count(); ++i)
            if (auto *label = qobject_cast<QLabel *>(layout->itemAt(i)->widget()))
                if (label->objectName() == "variantMeta") texts.append(label->text());
        return texts;
    }
    // Only direct children named "variantRow" count, in child order, so icons or frames nested
    // deeper never show up as rows.
    static std::vector<QWidget *> rows_in(QWidget *area) {
        std::vector<QWidget *> rows;
        for (QWidget *child : area->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            if (child->objectName() == "variantRow") rows.push_back(child);
        return rows;
    }
    // Passing none() leaves the field out of the row, while nullptr writes an explicit JSON null;
    // the tests use both to check that missing and null values are formatted alike.
    static Json build_row(Json keys, Json score, Json count, Json place) {
        Json row = Json::object();
        row["key"] = std::move(keys);
        if (!score.is_discarded()) row["score"] = std::move(score);
        if (!count.is_discarded()) row["count"] = std::move(count);
        if (!place.is_discarded()) row["place"] = std::move(place);
        return row;
    }
    // A discarded value serves only as a marker for build_row and is never stored in a row.
    static Json none() { return Json(Json::value_t::discarded); }
};

// A null regular list and an empty special list give no tabs and no page area, only the emptyState
// label.
TEST_F(PopupsTest, ItemSetsOfAHeroWithoutAnyShowTheEmptyState) {
    ItemSetDialog dialog(nullptr, hero("TFT17_Jinx", "金克丝"), Json(), Json::array(), *api);
    EXPECT_EQ(dialog.size(), QSize(420, 460));
    EXPECT_EQ(dialog.title_label()->text(), "金克丝 · 三神装排行");
    EXPECT_TRUE(dialog.tabs().empty());
    auto *empty = dialog.findChild<QLabel *>("emptyState");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->text(), "该英雄暂无三神装数据");
    EXPECT_FALSE(dialog.page_area());
}

// The regular list is empty, so its tab is labelled with the "（无）" suffix and disabled, and the
// dialog opens on the special tab instead. Worked numbers: score 61.26 shows as "61.3", count 1200
// as "1,200", place 3.5 as "3.50".
TEST_F(PopupsTest, ItemSetsOpenOnTheFirstPageWithRows) {
    Json special =
        Json::array({build_row({"TFT17_Item_AnimaSquadEmblemItem", "TFT_Item_Deathblade"}, 61.26, 1200, 3.5)});
    ItemSetDialog dialog(nullptr, hero("TFT17_Jinx", "金克丝"), Json::array(), special, *api);
    ASSERT_EQ(dialog.tabs().size(), 2u);
    EXPECT_EQ(dialog.tabs()[0]->text(), "常规三神装（无）");
    EXPECT_FALSE(dialog.tabs()[0]->isEnabled());
    EXPECT_EQ(dialog.tabs()[1]->text(), "光装/转职");
    EXPECT_TRUE(dialog.tabs()[1]->isChecked());
    EXPECT_EQ(dialog.tabs()[1]->objectName(), "variantLevelTab");
    EXPECT_EQ(dialog.current_page(), 1);
    const auto rows = rows_in(dialog.page_area());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(meta_texts(rows[0]), (QStringList{"61.3", "1,200", "3.50"}));
    // One icon per item key; the tooltip is the item's name from the client's item table.
    const auto icons = rows[0]->findChildren<RemoteImage *>();
    ASSERT_EQ(icons.size(), 2);
    EXPECT_EQ(icons[0]->size(), QSize(28, 28));
    EXPECT_EQ(icons[0]->toolTip(), "幻灵战队纹章");
    EXPECT_EQ(icons[0]->url(), api->items()->value("TFT17_Item_AnimaSquadEmblemItem").icon);
    QStringList headings;
    for (QLabel *label : dialog.page_area()->findChildren<QLabel *>("tableSub")) headings.append(label->text());
    EXPECT_EQ(headings, (QStringList{"三神装", "推荐分", "对局数", "平均排名"}));
}

// Fourteen rows go in but only ten are shown, and the first row's four keys yield only three
// icons.
TEST_F(PopupsTest, ItemSetRowsShowTenAndFormatTheirNumbers) {
    Json rows = Json::array();
    rows.push_back(build_row({"TFT_Item_Deathblade", "TFT_Item_Unknown", "TFT_Item_RedBuff", "TFT_Item_Quicksilver"},
                             nullptr, none(), none()));
    rows.push_back(build_row(Json::array({"TFT_Item_Deathblade"}), 0, 1234567.9, 4.126));
    rows.push_back(build_row(Json::array({"TFT_Item_Deathblade"}), none(), 999, nullptr));
    while (rows.size() < 14) rows.push_back(build_row(Json::array({"TFT_Item_Deathblade"}), 50, 10, 4));
    ItemSetDialog dialog(nullptr, hero("TFT17_Jinx", "金克丝"), rows, Json::array(), *api);
    EXPECT_EQ(dialog.tabs()[0]->text(), "常规三神装");
    EXPECT_EQ(dialog.tabs()[1]->text(), "光装/转职（无）");
    const auto shown = rows_in(dialog.page_area());
    ASSERT_EQ(shown.size(), 10u);
    struct Case {
        int row;
        QStringList meta;
    };
    // Row 0 has a null score, no count and no place, giving "-", "0", "-". Row 1 shows score 0 as
    // "0.0", count 1234567.9 as "1,234,567" (fraction dropped) and place 4.126 as "4.13". Row 2
    // has no score and a null place, so both show "-".
    for (const Case &c : {Case{0, {"-", "0", "-"}}, Case{1, {"0.0", "1,234,567", "4.13"}}, Case{2, {"-", "999", "-"}}})
        EXPECT_EQ(meta_texts(shown[size_t(c.row)]), c.meta) << c.row;
    // Three icons at most; an unknown item has no image URL and its key as tooltip.
    const auto icons = shown[0]->findChildren<RemoteImage *>();
    ASSERT_EQ(icons.size(), 3);
    EXPECT_TRUE(icons[1]->url().isEmpty());
    EXPECT_EQ(icons[1]->toolTip(), "TFT_Item_Unknown");
}

// Level "8" has a core list with one empty key and two flex rows. The first row has five heroes,
// one emblem plus an empty one, and a place; the second has four heroes, no emblems and no place.
// Level "9" is empty.
Json variants_detail() {
    Json flex_eight = Json::array();
    flex_eight.push_back({{"heros", {"TFT17_Jinx", "TFT17_Zed", "TFT17_Gnar", "TFT17_Bard", "TFT17_Milio"}},
                          {"emblems", {"TFT17_Item_AnimaSquadEmblemItem", ""}},
                          {"count", 12345},
                          {"place", 3.456}});
    flex_eight.push_back({{"heros", {"TFT17_Ornn", "TFT17_Maokai", "TFT17_Gragas", "TFT17_Urgot"}}, {"count", 7}});
    Json variants = Json::object();
    variants["8"] = {{"coreHeros", {"TFT17_Rammus", "", "TFT17_Galio"}}, {"flexHeros", flex_eight}};
    variants["9"] = {{"coreHeros", Json::array()}, {"flexHeros", Json::array()}};
    return Json{{"variants", variants}, {"builds", Json::object()}, {"specialBuilds", Json::object()}};
}

// The id is fixed at 7; the dialogs read only the title.
Comp titled(const QString &title) {
    Comp comp;
    comp.id = 7;
    comp.title = title;
    return comp;
}

// A detail object with no "variants" gives the empty state at a fixed 540×500 size.
TEST_F(PopupsTest, VariantsWithoutDataShowTheEmptyState) {
    VariantsDialog dialog(nullptr, titled("幻灵战队"), Json::object(), *api);
    EXPECT_EQ(dialog.size(), QSize(540, 500));
    EXPECT_EQ(dialog.title_label()->text(), "幻灵战队 · 变阵");
    auto *empty = dialog.findChild<QLabel *>("emptyState");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->text(), "该阵容暂无变阵数据");
    EXPECT_TRUE(dialog.tabs().empty());
}

TEST_F(PopupsTest, VariantLevelsRowsIconsAndNumbers) {
    VariantsDialog dialog(nullptr, titled("幻灵战队"), variants_detail(), *api);
    ASSERT_EQ(dialog.tabs().size(), 2u);
    EXPECT_EQ(dialog.tabs()[0]->text(), "8 人口");
    EXPECT_EQ(dialog.tabs()[1]->text(), "9 人口");
    EXPECT_TRUE(dialog.tabs()[0]->isChecked());

    // The core heading and core icons are direct children of the level area, while flex icons sit
    // inside row frames, so the direct-children search below counts only core icons.
    QLabel *core = dialog.level_area()->findChild<QLabel *>("variantHeading");
    ASSERT_TRUE(core);
    EXPECT_EQ(core->text(), "核心");
    const auto rows = rows_in(dialog.level_area());
    ASSERT_EQ(rows.size(), 2u);
    // Core icons: two (the empty entry dropped), 34 px, framed in their cost colour.
    int core_icons = 0;
    for (RemoteImage *icon : dialog.level_area()->findChildren<RemoteImage *>(QString(), Qt::FindDirectChildrenOnly)) {
        ++core_icons;
        EXPECT_EQ(icon->size(), QSize(34, 34));
    }
    EXPECT_EQ(core_icons, 2);

    // Five heroes: 34 px icons; the empty emblem is dropped; count grouped, place two decimals.
    const auto first = rows[0]->findChildren<RemoteImage *>();
    // Six images: five heroes plus the one non-empty emblem, which comes last.
    ASSERT_EQ(first.size(), 6);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(first[i]->size(), QSize(34, 34));
    EXPECT_EQ(first[5]->size(), QSize(24, 24));
    EXPECT_EQ(first[5]->objectName(), "variantEmblem");  // the window's sheet draws its dashed frame
    EXPECT_EQ(first[5]->toolTip(), "幻灵战队纹章\n该变阵 ≥20% 玩家佩戴此纹章，羁绊档位需将其计入。");
    const UnitInfo &jinx = api->units()->value("TFT17_Jinx");
    EXPECT_EQ(first[0]->toolTip(), jinx.name);
    // The frame colour is looked up in COST_COLORS by the unit's cost.
    EXPECT_EQ(first[0]->styleSheet(),
              QString("border: 1.5px solid %1;border-radius: 6px;").arg(COST_COLORS.value(jinx.cost)));
    EXPECT_EQ(meta_texts(rows[0]), (QStringList{"+", "12,345", "3.46"}));
    // Four heroes: 40 px; no place gives 0.00.
    const auto second = rows[1]->findChildren<RemoteImage *>();
    ASSERT_EQ(second.size(), 4);
    EXPECT_EQ(second[0]->size(), QSize(40, 40));
    EXPECT_EQ(meta_texts(rows[1]), (QStringList{"7", "0.00"}));

    // There is one import button per flex row, and only the row carrying an emblem gets a tooltip
    // naming it.
    ASSERT_EQ(dialog.import_buttons().size(), 2u);
    EXPECT_EQ(dialog.import_buttons()[0]->text(), "[导入]");
    EXPECT_EQ(dialog.import_buttons()[0]->objectName(), "importLink");
    EXPECT_EQ(dialog.import_buttons()[0]->toolTip(),
              "该变阵通常带 幻灵战队纹章：\n导入时会优先为携带者配上含该纹章的三神装（如有数据）。");
    EXPECT_TRUE(dialog.import_buttons()[1]->toolTip().isEmpty());

    // The second level has neither core nor rows.
    dialog.tabs()[1]->click();
    EXPECT_EQ(dialog.current_level(), 1);
    EXPECT_TRUE(rows_in(dialog.level_area()).empty());
    EXPECT_FALSE(dialog.level_area()->findChild<QLabel *>("variantHeading"));
}

// The emitted keys are the core list as given, empty entry included unlike the icons, followed by
// the clicked row's heroes. The label numbers that row from 1 within level 8. open() shows the
// dialog without blocking, so the click can be sent and the dialog ends accepted.
TEST_F(PopupsTest, ImportSendsCoreAndFlexKeysWithANumberedLabelAndCloses) {
    VariantsDialog dialog(nullptr, titled("幻灵战队"), variants_detail(), *api);
    QSignalSpy spy(&dialog, &VariantsDialog::import_requested);
    dialog.open();
    QTest::mouseClick(dialog.import_buttons()[1], Qt::LeftButton);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toStringList(), (QStringList{"TFT17_Rammus", "", "TFT17_Galio", "TFT17_Ornn", "TFT17_Maokai",
                                                     "TFT17_Gragas", "TFT17_Urgot"}));
    EXPECT_EQ(spy[0][1].toString(), "幻灵战队 8人口变阵2");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// Without a carrier, each hero gets the first three keys of its first regular build. The carrier
// is the hero whose special row holds an emblem, picked by larger count, then higher score, then
// earlier position in the hero list. That hero gets its special row's first three keys instead.
TEST(VariantItemsTest, CarrierAndBestSets) {
    const Json builds = Json{{"A", Json::array({{{"key", {"a1", "a2", "a3", "a4"}}}})},
                             {"B", Json::array({{{"key", Json::array({"b1", "b2"})}}})},
                             {"C", Json::array({{{"key", Json::array()}}})}};
    struct Case {
        const char *name;
        Json special;
        QString carrier;
        QStringList carrier_items;
    };
    const Case cases[] = {
        {"larger count wins",
         {{"A", Json::array({{{"key", {"E", "x"}}, {"count", 10}, {"score", 90}}})},
          {"B", Json::array({{{"key", {"y", "E", "z", "w"}}, {"count", 20}, {"score", 10}}})}},
         "B",
         {"y", "E", "z"}},
        {"equal count: higher score",
         {{"A", Json::array({{{"key", {"E", "x"}}, {"count", 20}, {"score", 60}}})},
          {"B", Json::array({{{"key", {"E", "y"}}, {"count", 20}, {"score", 70}}})}},
         "B",
         {"E", "y"}},
        {"equal count and score: earlier hero",
         {{"A", Json::array({{{"key", {"E", "x"}}, {"count", 20}, {"score", 70}}})},
          {"B", Json::array({{{"key", {"E", "y"}}, {"count", 20}, {"score", 70}}})}},
         "A",
         {"E", "x"}},
        {"rows without the emblem do not count",
         {{"A", Json::array({{{"key", Json::array({"other"})}, {"count", 999}}})},
          {"B", Json::array({{{"key", Json::array({"E"})}}})}},
         "B",
         {"E"}},
        {"no qualifying row: no carrier",
         {{"A", Json::array({{{"key", Json::array({"other"})}, {"count", 5}}})}},
         "",
         {}},
    };
    for (const Case &c : cases) {
        // Hero order A, B, C, D is what breaks the count-and-score tie in favour of A; "E" is the
        // only emblem.
        const ItemsByKey items = variant_items_by_key({"A", "B", "C", "D"}, {"E"}, builds, c.special);
        for (const QString &hero : {QString("A"), QString("B")}) {
            const QStringList expected = hero == c.carrier
                                             ? c.carrier_items
                                             : (hero == "A" ? QStringList{"a1", "a2", "a3"} : QStringList{"b1", "b2"});
            ASSERT_TRUE(items.contains(hero)) << c.name;
            EXPECT_EQ(items.at(hero), expected) << c.name << " " << hero.toStdString();
        }
        EXPECT_FALSE(items.contains("C")) << c.name;  // its best row is empty
        EXPECT_FALSE(items.contains("D")) << c.name;  // no builds
    }
    // Without emblems nobody is a carrier, even with special sets.
    const ItemsByKey plain =
        variant_items_by_key({"A"}, {}, builds, {{"A", Json::array({{{"key", Json::array({"E"})}}})}});
    EXPECT_EQ(plain.at("A"), (QStringList{"a1", "a2", "a3"}));
}

// Worked: anchor (100,120,600,500) has centre (399,369), giving pos (129,119). A 200×150 anchor at
// the origin has centre (99,74); that would put the dialog at negative coordinates, so it is
// clamped to (0,0).
TEST_F(PopupsTest, ShowNearCentresOnTheWindowButNotPastTheTopLeft) {
    QWidget anchor;
    anchor.setGeometry(100, 120, 600, 500);
    VariantsDialog dialog(&anchor, titled("幻灵战队"), Json::object(), *api);
    dialog.show_near(&anchor);
    const QRect g = anchor.geometry();
    EXPECT_EQ(dialog.pos(), QPoint(g.center().x() - 540 / 2, g.center().y() - 500 / 2));
    anchor.setGeometry(0, 0, 200, 150);
    dialog.show_near(&anchor);
    EXPECT_EQ(dialog.pos(), QPoint(0, 0));
}

}  // namespace
