// The window's pick area over the sample comps served from a local service: filling from a comp,
// the slot gestures, the hero picker round trip, clearing, the trait row and the slot sizes.
#include <algorithm>
#include <functional>
#include <memory>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QHBoxLayout>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/qt_printers.h"
#include "support/test_server.h"
#include "velkor/core/shop/auto_picker.h"
#include "velkor/core/base/json_io.h"
#include "velkor/core/data/local_bundle.h"
#include "velkor/ui/main_window/main_window.h"
#include "velkor/ui/main_window/bot_panel.h"
#include "velkor/ui/shop/shop_indicator_overlay.h"
#include "velkor/ui/widgets/app_logo_badge.h"
#include "velkor/core/data/active_traits.h"
#include "velkor/ui/pick/pick_area.h"
#include "velkor/ui/pick/trait_pill.h"
#include "velkor/ui/selector/comp_list.h"
#include "velkor/ui/pick/hero_item_dialog.h"
#include "velkor/ui/pick/hero_picker_dialog.h"
#include "velkor/ui/widgets/hscroll_area.h"
#include "velkor/ui/pick/target_slot.h"
#include "support/main_window_peer.h"

using namespace velkor;

namespace {

// Sample JSON files come from the server's sample folder, found relative to the test sources; the
// trailing slash lets sample_file append a bare file name.
const QString SAMPLE_DIR = QStringLiteral(VELKOR_TEST_SOURCE_DIR "/../server/sample/");
// Upper bound in milliseconds for each wait here: the window's first load in open() and the thread
// pool draining at teardown.
constexpr int WAIT_MS = 10000;

// A file that cannot be read becomes an empty byte array for parse_json, and any failed parse
// becomes an empty JSON object, so the fixture still starts and a bad sample shows up later as
// missing comps.
Json sample_file(const QString &name) {
    return parse_json(read_file(SAMPLE_DIR + name).value_or(QByteArray())).value_or(Json::object());
}

// Runs `inside` on the modal dialog of type D that `open` starts, once it shows; the dialog must
// be closed by `inside`. Returns whether such a dialog appeared.
template <typename D>
bool with_modal(const std::function<void()> &open, const std::function<void(D &)> &inside) {
    bool seen = false;
    // The timer must already be running when open() is called. A modal dialog opened there keeps
    // open() from returning until the dialog closes, so the 10 ms ticks fire inside the dialog's
    // own event loop.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // qobject_cast gives null when no modal widget is active or when it is some other type, so
        // those ticks do nothing and polling goes on.
        auto *dialog = qobject_cast<D *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        // Stopped before `inside` runs, because `inside` may spin the event loop (key clicks,
        // accept), and a later tick must not call it again for the same dialog.
        poll.stop();
        seen = true;
        inside(*dialog);
    });
    poll.start();
    open();
    // Stops polling when `open` returned without any dialog of type D; `seen` then stays false.
    poll.stop();
    return seen;
}

// Ticks or unticks a hero in the picker as a person does: its cost's tab, then its tile.
void click_hero(HeroPickerDialog &picker, const QString &key) {
    // The hero's cost is taken from the picker's own hero list. ASSERT_NE returns from this helper
    // only, so the test goes on and reports the failure.
    const auto hero =
        std::find_if(picker.heroes.begin(), picker.heroes.end(), [&](const Hero &h) { return h.key == key; });
    ASSERT_NE(hero, picker.heroes.end()) << key.toStdString();
    picker.cost_tab(hero->cost)->click();
    for (HeroChoiceButton *tile : picker.tiles())
        if (tile->hero().key == key) return tile->click();
    // Reached only when the cost tab showed no tile for the key.
    ADD_FAILURE() << "no tile for " << key.toStdString();
}

// Each test gets a fresh local server, a temporary data folder and no window until open() builds
// one, so tests share no state.
class PickAreaTest : public ::testing::Test {
protected:
    PickAreaTest() {
        // Points the program's data API at this test's local server. It is set before any
        // MainWindow exists, since the window reads it when it loads.
        qputenv("VELKOR_DATA_API_URL", QByteArray::fromStdString(server.base_url()));
        // Cleared so every test starts without this variable, whatever the surrounding environment
        // holds.
        qunsetenv("VELKOR_LOCAL_ANALYSIS");
        dir = std::make_unique<test::TempDataDir>();
        // The analysis sample is converted once, and its meta and comps are served; static.json is
        // served as it stands.
        const LocalBundle bundle = convert_analysis(sample_file(QStringLiteral("analysis.json")));
        // Routes are registered in the constructor because open() waits for the comps to arrive
        // before it returns.
        server.set_json("GET", "/data/meta.json", bundle.meta.dump());
        server.set_json("GET", "/data/static.json", sample_file(QStringLiteral("static.json")).dump());
        server.set_json("GET", "/data/comps.json", bundle.comps.dump());
    }
    ~PickAreaTest() override {
        // The window goes first so no new work is queued. Then the global pool drains before the
        // members dir and server are destroyed, so no background task can outlive them.
        window.reset();
        QThreadPool::globalInstance()->waitForDone(WAIT_MS);
        qunsetenv("VELKOR_DATA_API_URL");
    }

    // The settings file is written before the window is constructed, so the window starts at that
    // width. For example, 640 writes {"window_width": 640}. Any earlier window is replaced. The
    // wait uses EXPECT because the function must still return the reference.
    MainWindow &open(int width = 640) {
        test::write_test_file(dir->config().settings_path, R"({"window_width": )" + QByteArray::number(width) + "}");
        window = std::make_unique<MainWindow>();
        window->show();
        // Ready means no running workers and a non-empty comp list; the tests then read the comp
        // the window chose on its own.
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->workers().empty() && !window->selection().comps().empty(); },
                                    WAIT_MS));
        return *window;
    }

    // One entry per target position, with an empty string for an empty one, so slot positions
    // survive in the list.
    QStringList target_keys() const {
        QStringList keys;
        for (const auto &hero : window->targets()) keys << (hero ? hero->key : QString());
        return keys;
    }
    // The same list read from the slot widgets; comparing it with target_keys checks that the view
    // follows the model.
    QStringList shown_keys() const {
        QStringList keys;
        for (TargetSlot *slot : window->widgets().bot_panel->pick_area()->target_slots())
            keys << (slot->hero() ? slot->hero()->key : QString());
        return keys;
    }
    // Pads with empty strings up to the ten slots; a longer list is left as it is. For example,
    // {a, b} becomes a, b and eight empties.
    static QStringList padded(QStringList keys) {
        while (keys.size() < 10) keys << QString();
        return keys;
    }
    // A set, so order and repeats are lost; tests compare membership only.
    QSet<QString> picker_set() const { return window->shop().picker().pick_list(); }
    // The status line: its text and its dot's kind, or empty while hidden.
    std::pair<QString, QString> status() const {
        // A hidden label yields two empty strings, which the tests write as make_pair(QString(),
        // QString()).
        if (window->widgets().bot_panel->status_line()->label()->isHidden()) return {};
        return {window->widgets().bot_panel->status_line()->label()->text(),
                window->widgets().bot_panel->status_line()->dot()->property("kind").toString()};
    }
    static std::pair<QString, QString> busy(const char *text) { return {QString::fromUtf8(text), "busy"}; }
    // Unit keys that are not targets, in the units map's order.
    QStringList other_keys(int cost = 0) const {
        QStringList keys;
        for (const auto &[key, unit] : *window->api()->units())
            if ((cost == 0 || unit.cost == cost) && !target_keys().contains(key)) keys << key;
        return keys;
    }

    // Declared first so it exists when the constructor body reads base_url(), and destroyed last.
    test::TestServer server;
    std::unique_ptr<test::TempDataDir> dir;
    std::unique_ptr<MainWindow> window;
};

TEST_F(PickAreaTest, SlotAndLogoSizesFollowTheWidthSetting) {
    struct Case {
        int width, slot, logo;
    };
    // Each width opens its own window and resets it at the end of the loop. The grid steps by slot
    // + 4 px, five to a row. At 640, slot 7 sits at first + (2×87, 1×87).
    for (const Case &c : {Case{560, 72, 148}, Case{640, 83, 170}, Case{760, 96, 196}}) {
        MainWindow &w = open(c.width);
        EXPECT_EQ(peer(w).target_slot_size(), c.slot) << c.width;
        EXPECT_EQ(w.widgets().bot_panel->pick_area()->logo()->size(), QSize(c.logo, c.logo)) << c.width;
        // Asserted so the indexing up to 9 below stays in range.
        ASSERT_EQ(w.widgets().bot_panel->pick_area()->target_slots().size(), 10u);
        // Every position is mapped into the bot panel's coordinates, so slots and logo are
        // compared in one frame.
        auto panel_pos = [&](QWidget *widget) { return widget->mapTo(w.widgets().bot_panel, QPoint(0, 0)); };
        const QPoint first = panel_pos(w.widgets().bot_panel->pick_area()->target_slots()[0]);
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(w.widgets().bot_panel->pick_area()->target_slots()[size_t(i)]->size(), QSize(c.slot, c.slot));
            EXPECT_EQ(panel_pos(w.widgets().bot_panel->pick_area()->target_slots()[size_t(i)]),
                      first + QPoint(i % 5 * (c.slot + 4), i / 5 * (c.slot + 4)))
                << c.width << " " << i;
        }
        // Logo, 12 px, then the grid, which the logo matches in height.
        const QPoint logo = panel_pos(w.widgets().bot_panel->pick_area()->logo());
        EXPECT_EQ(first.x(), logo.x() + c.logo + 12);
        EXPECT_EQ(first.y(), logo.y());
        // Below the largest size the row takes the panel's width less its margins; the sizes
        // leave out the window's 2 px frame on each side, which at the narrow widths pushes the
        // row up to 4 px into the right margin, never out of the panel.
        const int right = panel_pos(w.widgets().bot_panel->pick_area()->target_slots()[4]).x() + c.slot;
        EXPECT_LE(right, w.widgets().bot_panel->width() - 12 + 4) << c.width;
        // Only below the largest slot size must the row reach within 7 px of the margin; at 96 the
        // row may end short of it.
        if (c.slot < 96) {
            EXPECT_GT(right, w.widgets().bot_panel->width() - 12 - 7) << c.width;
        }
        // Reset so the next open() constructs a new window that reads the next width.
        window.reset();
    }
    // A width applied later resizes the slots and the logo at once.
    MainWindow &w = open(760);
    // Applied at run time rather than through the settings file.
    peer(w).apply_window_width(560);
    EXPECT_EQ(w.widgets().bot_panel->pick_area()->target_slots()[7]->size(), QSize(72, 72));
    EXPECT_EQ(w.widgets().bot_panel->pick_area()->logo()->size(), QSize(148, 148));
    EXPECT_EQ(w.widgets().bot_panel->pick_area()->trait_scroll()->objectName(), "traitScroll");
    EXPECT_EQ(w.widgets().bot_panel->pick_area()->trait_scroll()->height(), 28);
    EXPECT_EQ(w.widgets().bot_panel->pick_area()->trait_scroll()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST_F(PickAreaTest, AChosenCompFillsTheSlotsWithCopiesOfItsHeroes) {
    MainWindow &w = open();
    // The first comp is taken to be the one the window chose on opening; the checks below hold
    // only if that is so.
    const Comp &comp = w.selection().comps().front();
    ASSERT_TRUE(w.selection().current_comp());
    QStringList expected;
    // At most ten heroes are copied. A comp of eight gives eight keys, and padded adds two
    // empties.
    for (size_t i = 0; i < std::min<size_t>(10, comp.heroes.size()); ++i) expected << comp.heroes[i].key;
    EXPECT_EQ(target_keys(), padded(expected));
    EXPECT_EQ(shown_keys(), padded(expected));
    EXPECT_EQ(picker_set(), QSet<QString>(expected.begin(), expected.end()));

    bool carry_seen = false;
    for (size_t i = 0; i < 10; ++i) {
        TargetSlot *slot = w.widgets().bot_panel->pick_area()->target_slots()[i];
        const auto &hero = w.targets()[i];
        // The carry flag must be set exactly on slots whose hero key equals comp.carry; an empty
        // slot must not have it.
        EXPECT_EQ(slot->carry(), hero && hero->key == comp.carry) << i;
        carry_seen |= slot->carry();
        if (!hero) continue;
        const Hero &source = comp.heroes[i];
        // Only the first three items are kept; mid(0, 3) of four items gives three.
        EXPECT_EQ(hero->equips, source.equips.mid(0, 3));
        EXPECT_EQ(hero->stars, source.stars);
        EXPECT_EQ(hero->traits, source.traits);
        // Every item with a known icon has a cell, in item order.
        QStringList urls;
        for (const QString &item : hero->equips)
            if (const ItemInfo *info = w.api()->items()->find(item); info && !info->icon.isEmpty()) urls << info->icon;
        EXPECT_EQ(slot->item_urls(), urls) << i;
    }
    // The sample comp must have its carry among the heroes in the slots.
    EXPECT_TRUE(carry_seen);

    // The trait row: one pill per active trait, then a stretch.
    std::vector<Hero> heroes;
    for (const auto &hero : w.targets())
        if (hero) heroes.push_back(*hero);
    // Computed from the same heroes the window holds, in slot order, with empty slots skipped.
    const auto traits = active_traits(heroes, *w.api());
    ASSERT_FALSE(traits.empty());
    // Pills plus the one trailing stretch; asserted so the index of the stretch is valid.
    ASSERT_EQ(w.widgets().bot_panel->pick_area()->trait_layout()->count(), int(traits.size()) + 1);
    for (int i = 0; i < int(traits.size()); ++i)
        EXPECT_NE(qobject_cast<TraitPill *>(w.widgets().bot_panel->pick_area()->trait_layout()->itemAt(i)->widget()),
                  nullptr);
    EXPECT_NE(w.widgets().bot_panel->pick_area()->trait_layout()->itemAt(int(traits.size()))->spacerItem(), nullptr);
}

TEST_F(PickAreaTest, PickedKeysDropUnknownsAndRepeatsAndStopAtTen) {
    MainWindow &w = open();
    // This assumes the chosen comp has at least two heroes.
    const QStringList first = target_keys().mid(0, 2);
    const QStringList others = other_keys().mid(0, 12);
    // The input holds an unknown key and a repeat of first[1]. Both are dropped, so first[1],
    // first[0] and then eight of the twelve others fill the ten slots.
    peer(w).apply_picked_hero_keys(QStringList{first[1], "TFT17_Nobody", first[0], first[1]} + others);
    EXPECT_EQ(target_keys(), QStringList({first[1], first[0]}) + others.mid(0, 8));
    EXPECT_EQ(picker_set().size(), 10);
}

TEST_F(PickAreaTest, RemovingCompactsAndTheLastRemovalEmptiesThePickList) {
    MainWindow &w = open();
    const QStringList five = other_keys().mid(0, 5);
    // Five heroes outside the comp replace the comp's targets, filling slots 0 to 4.
    peer(w).apply_picked_hero_keys(five);
    // Removing slot 2 shifts slots 3 and 4 up, so c goes and the list reads a, b, d, e.
    emit w.widgets().bot_panel->pick_area()->target_slots()[2]->remove_requested();
    EXPECT_EQ(target_keys(), padded({five[0], five[1], five[3], five[4]}));
    EXPECT_EQ(shown_keys(), target_keys());
    // Slots left empty by the compaction show the empty slot's "+".
    for (size_t i = 4; i < 10; ++i) EXPECT_EQ(w.widgets().bot_panel->pick_area()->target_slots()[i]->text(), "+");
    EXPECT_EQ(picker_set(), QSet<QString>({five[0], five[1], five[3], five[4]}));
    // An empty slot's removal changes nothing.
    emit w.widgets().bot_panel->pick_area()->target_slots()[8]->remove_requested();
    // Ten slots with four heroes leave six empty.
    EXPECT_EQ(target_keys().count(QString()), 6);

    // While any target remains, the status line stays hidden.
    EXPECT_EQ(status(), std::make_pair(QString(), QString()));

    // A single target is set so the next removal empties the list.
    peer(w).apply_picked_hero_keys({five[0]});
    emit w.widgets().bot_panel->pick_area()->target_slots()[0]->remove_requested();
    EXPECT_EQ(target_keys(), padded({}));
    EXPECT_TRUE(picker_set().isEmpty());
    EXPECT_EQ(status(), busy("请先设置拿牌英雄"));
    // The next change of the targets clears it.
    peer(w).apply_picked_hero_keys({five[1]});
    EXPECT_EQ(status(), std::make_pair(QString(), QString()));
}

TEST_F(PickAreaTest, AnEmptySlotOpensThePickerAndItsTicksAppendAfterTheTargets) {
    MainWindow &w = open();
    const QStringList before = target_keys();
    // The targets before the first empty slot. With all ten filled, indexOf gives -1 and mid keeps
    // the whole list.
    const QStringList targets = before.mid(0, before.indexOf(QString()));
    // Copied so the equips of the existing targets can be compared after the picker closes.
    const PickList old = w.targets();
    // Two cost-1 heroes, because the picker is expected to open on cost 1.
    const QStringList added = other_keys(1).mid(0, 2);
    ASSERT_EQ(added.size(), 2);
    const bool opened = with_modal<HeroPickerDialog>(
        [&] { w.widgets().bot_panel->pick_area()->target_slots()[9]->click(); },
        [&](HeroPickerDialog &picker) {
            EXPECT_EQ(picker.cost, 1);
            // The picker starts with the current targets ticked, in slot order.
            EXPECT_EQ(picker.selected, targets);
            EXPECT_EQ(picker.heroes.size(), size_t(w.api()->units()->size()));
            // Right of the window less 24, above its bottom less 115, inside the screen's area.
            const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
            const QRect g = w.geometry();
            // The position is clamped into the screen's area with 8 px to spare. For example, with
            // the window's right edge at 1000 on a screen from 0 to 1919, min(636, 1571) = 636,
            // and max(8, 636) = 636.
            EXPECT_EQ(picker.x(), std::max(area.left() + 8, std::min(g.right() - 340 - 24, area.right() - 340 - 8)));
            EXPECT_EQ(picker.y(), std::max(area.top() + 8, std::min(g.bottom() - 392 - 115, area.bottom() - 392 - 8)));
            for (const QString &key : added) click_hero(picker, key);
            picker.findChild<QPushButton *>("pickerDone")->click();
        });
    ASSERT_TRUE(opened);
    // Ticked heroes are appended after the existing targets, in tick order.
    EXPECT_EQ(target_keys(), padded(targets + added));
    // Existing targets keep their items; a newly added hero has no items and 2 stars.
    for (int i = 0; i < targets.size(); ++i) EXPECT_EQ(w.targets()[size_t(i)]->equips, old[size_t(i)]->equips);
    EXPECT_TRUE(w.targets()[size_t(targets.size())]->equips.isEmpty());
    EXPECT_EQ(w.targets()[size_t(targets.size())]->stars, 2);

    // Unticking a target removes it and closes the gap; Escape changes nothing.
    peer(w).apply_picked_hero_keys(target_keys().mid(0, 5));
    const QStringList now = target_keys();
    with_modal<HeroPickerDialog>([&] { w.widgets().bot_panel->pick_area()->target_slots()[9]->click(); },
                                 [&](HeroPickerDialog &picker) {
                                     click_hero(picker, now[1]);
                                     // accept() instead of the Done button, so this checks the
                                     // dialog's accepted result and not the button.
                                     picker.accept();
                                 });
    // The list without now[1], padded back to ten by one trailing empty string.
    QStringList expected = now;
    expected.removeAt(1);
    expected << QString();
    EXPECT_EQ(target_keys(), expected);
    with_modal<HeroPickerDialog>([&] { w.widgets().bot_panel->pick_area()->target_slots()[9]->click(); },
                                 [&](HeroPickerDialog &picker) {
                                     click_hero(picker, now[0]);
                                     // Escape rejects the dialog, so the untick of now[0] is
                                     // dropped.
                                     QTest::keyClick(&picker, Qt::Key_Escape);
                                 });
    EXPECT_EQ(target_keys(), expected);
}

TEST_F(PickAreaTest, ItemsAreEditedOnlyOnASavedLineup) {
    MainWindow &w = open();
    // A published comp is shown: no dialog opens.
    ASSERT_FALSE(w.selection().current_saved());
    const bool opened = with_modal<HeroItemDialog>(
        [&] { emit w.widgets().bot_panel->pick_area()->target_slots()[0]->item_edit_requested(); },
        [](HeroItemDialog &dialog) { dialog.reject(); });
    EXPECT_FALSE(opened);
    EXPECT_EQ(status(), busy("请先保存到我的阵容后再修改装备"));

    // Saved as a user saves: the lineup is shown at once, its heroes without items.
    ASSERT_TRUE(w.picks().save_lineup(QStringLiteral("我的")));
    ASSERT_TRUE(w.selection().current_saved());
    // Copied before editing, to check afterwards that only the items changed.
    const Hero before = *w.targets()[1];
    QStringList chosen;
    ASSERT_TRUE(with_modal<HeroItemDialog>(
        [&] { emit w.widgets().bot_panel->pick_area()->target_slots()[1]->item_edit_requested(); },
        [&](HeroItemDialog &dialog) {
            const QRect g = w.geometry();
            const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
            // Placed like the picker but using the dialog's own size, and 90 px above the window's
            // bottom.
            EXPECT_EQ(dialog.x(), std::max(area.left() + 8, std::min(g.right() - dialog.width() - 24,
                                                                     area.right() - dialog.width() - 8)));
            EXPECT_EQ(dialog.y(), std::max(area.top() + 8, std::min(g.bottom() - dialog.height() - 90,
                                                                    area.bottom() - dialog.height() - 8)));
            // Whatever the hero held is toggled, then two normal items. The expected result is
            // read back from selected(), so the test does not depend on how the ticks started.
            for (const QString &item : before.equips) dialog.toggle(item);
            for (const QString &item : NORMAL_TFT_ITEM_KEYS.mid(0, 2)) dialog.toggle(item);
            chosen = dialog.selected();
            dialog.accept();
        }));
    // The accepted selection becomes the hero's items, the hero stays the same, and the status
    // line hides again.
    EXPECT_EQ(w.targets()[1]->equips, chosen);
    EXPECT_EQ(w.targets()[1]->key, before.key);
    EXPECT_EQ(status(), std::make_pair(QString(), QString()));
    // An empty slot has nothing to edit.
    peer(w).apply_picked_hero_keys({before.key});
    EXPECT_FALSE(with_modal<HeroItemDialog>(
        [&] { emit w.widgets().bot_panel->pick_area()->target_slots()[5]->item_edit_requested(); },
        [](HeroItemDialog &dialog) { dialog.reject(); }));
}

TEST_F(PickAreaTest, ClearingEmptiesTheSlotsThePickListAndTheShopMarkers) {
    MainWindow &w = open();
    // A shop marker is put in place first, so clearing can be seen to remove it.
    w.shop().overlay().update_matches({ShopMatch{0, w.targets()[0]->key, 0.9}});
    // Kept to show that clearing does not change the selected comp.
    const long long comp_id = w.selection().current_comp()->id;
    w.widgets().bot_panel->clear_button()->click();
    EXPECT_EQ(target_keys(), padded({}));
    EXPECT_EQ(shown_keys(), padded({}));
    EXPECT_TRUE(picker_set().isEmpty());
    // Clearing also turns picking off, besides emptying the pick list.
    EXPECT_FALSE(w.shop().picker().is_pick_enabled());
    EXPECT_TRUE(w.shop().overlay().matches().isEmpty());
    for (TargetSlot *slot : w.widgets().bot_panel->pick_area()->target_slots()) EXPECT_FALSE(slot->carry());
    EXPECT_EQ(w.widgets().bot_panel->pick_area()->trait_layout()->count(), 1);  // the stretch alone
    // The selector and the shown comp stay.
    ASSERT_TRUE(w.selection().current_comp());
    EXPECT_EQ(w.selection().current_comp()->id, comp_id);
    // Without calibrated regions the status asks for them; with them, for heroes.
    EXPECT_FALSE(w.shop().region_ready());
    EXPECT_EQ(status(), busy("请先在设置中标定商店区域"));
    // After calibrating, a second clear shows the message for heroes instead.
    w.shop().calibrate();
    w.widgets().bot_panel->clear_button()->click();
    EXPECT_EQ(status(), busy("请先设置拿牌英雄"));
}

TEST_F(PickAreaTest, TheClearButtonClearsThePickArea) {
    MainWindow &w = open();
    QPushButton *clear = nullptr;
    // Found by its visible text rather than by the accessor; if several buttons match, the last
    // one wins.
    for (auto *button : w.widgets().bot_panel->findChildren<QPushButton *>())
        if (button->text() == "清除") clear = button;
    ASSERT_NE(clear, nullptr);
    clear->click();
    EXPECT_EQ(target_keys(), padded({}));
    EXPECT_TRUE(picker_set().isEmpty());
}

}  // namespace
