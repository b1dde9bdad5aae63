// The comp's detail, item sets, variants, likes and comments in the main window.
#include <QLabel>
#include <QElapsedTimer>
#include <QPushButton>

#include "support/test_server.h"
#include "velkor/ui/community/comments_dialog.h"
#include "velkor/ui/pick/item_set_dialog.h"
#include "velkor/ui/pick/variants_dialog.h"
#include "velkor/ui/selector/comp_list.h"
#include "window_fixture.h"
#include "support/main_window_peer.h"

using namespace velkor;
using velkor::test::when_modal;

namespace {

// Adds two helpers to WindowFixture: one finds a comp whose loaded detail has variants, the other
// selects a comp by id the way the comp selector would.
class DetailWindowTest : public test::WindowFixture {
protected:
    // The first comp with variants whose flex rows name heroes that are not in its board.
    const Comp *comp_with_variants() const {
        // Returns a pointer into the window's current comp list, so it is only good until that
        // list is replaced; null when no comp qualifies.
        for (const Comp &comp : window->selection().comps()) {
            // A comp whose detail has not arrived counts as having no variants; an empty or
            // non-object "variants" member is skipped as well.
            const Json *variants = comp.detail ? json_member(*comp.detail, "variants") : nullptr;
            if (variants && variants->is_object() && !variants->empty()) return &comp;
        }
        return nullptr;
    }
    // Moves the comp selector to the row for ("comp", id) and then settles, so that the change and
    // any loading it starts are finished before the caller looks.
    void apply_comp(long long id) {
        window->widgets().comp_filter->setCurrentIndex(selector_row(QStringLiteral("comp"), qlonglong(id)));
        settle();
    }
};

// The three buttons of the trait row have fixed widths in pixels: variants 56, like 38, comment
// 44; the like and comment counts read 0 on a fresh test service.
TEST_F(DetailWindowTest, ActionButtonsOfTheTraitRow) {
    MainWindow &w = open_loaded();
    struct Case {
        QPushButton *button;
        const char *text, *name;
        int width;
    };
    // The like and comment buttons share the "importLink" object name, so they look alike; only
    // the variants button has its own.
    for (const Case &c : {Case{w.widgets().variants_button, "变阵", "variantButton", 56},
                          Case{w.widgets().like_button, "赞 0", "importLink", 38},
                          Case{w.widgets().comment_button, "评论 0", "importLink", 44}}) {
        EXPECT_EQ(c.button->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(c.button->objectName(), c.name);
        EXPECT_EQ(c.button->width(), c.width);
        EXPECT_TRUE(c.button->isVisible());
    }
    // Only the like button's height is checked, at 16 pixels.
    EXPECT_EQ(w.widgets().like_button->height(), 16);
}

// Once the window has loaded, the shown comp already carries its detail, both in current_comp and
// in its entry in the comp list.
TEST_F(DetailWindowTest, DetailLoadsInTheBackgroundIntoTheShownComp) {
    MainWindow &w = open_loaded();
    ASSERT_TRUE(w.selection().current_comp().has_value());
    EXPECT_TRUE(w.selection().current_comp()->detail);
    EXPECT_TRUE(w.selection().comp_by_id(w.selection().current_comp()->id)->detail);
    // Compares the detail pointers, so the shown detail must be the very object the API's cache
    // hands out for that id, not an equal copy.
    EXPECT_EQ(w.selection().current_comp()->detail, w.api()->load_detail_cached(w.selection().current_comp()->id));
}

TEST_F(DetailWindowTest, DetailArrivingAfterAReloadLandsInTheNewList) {
    MainWindow &w = open_loaded();
    const long long id = comp_at(3).id;
    std::vector<Comp> cleared = w.selection().comps();
    // Every detail is dropped first, so the detail that shows up later can only come from the load
    // started below.
    for (Comp &comp : cleared) comp.detail.reset();
    w.picks().set_comps(cleared);
    peer(w).load_comp_detail(id);
    // The reload replaces the list before the queued answer is delivered.
    const std::vector<Comp> reloaded = w.selection().comps();
    w.picks().set_comps(reloaded);
    // The queued answer has to find comp 3 by its id in the new list; writing it into the replaced
    // vector would leave this wait to time out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(w.selection().comp_by_id(id)->detail); }, test::WAIT_MS));
    EXPECT_EQ(w.selection().comp_by_id(id)->detail, w.api()->load_detail_cached(id));
}

TEST_F(DetailWindowTest, DetailThatCannotBeReadIsReported) {
    MainWindow &w = open_loaded();
    Comp missing = comp_at(0);
    // An id that the API's data does not hold, so the detail load for it fails.
    missing.id = 987654321;
    missing.detail.reset();
    std::vector<Comp> comps = w.selection().comps();
    comps.push_back(missing);
    w.picks().set_comps(comps);
    peer(w).load_comp_detail(missing.id);
    settle();
    EXPECT_EQ(status(), QStringLiteral("阵容详情加载失败：阵容明细还没加载"));
    // The read failure is shown with the "busy" status kind and the loader's reason after the
    // prefix.
    EXPECT_EQ(status_kind(), QStringLiteral("busy"));
}

// Without a detail, opening the variants only sets a waiting status; once the detail is back, the
// button opens the dialog and its first import button applies heroes and items.
TEST_F(DetailWindowTest, VariantsWaitForTheDetailThenImportWithItems) {
    MainWindow &w = open_loaded();
    const Comp *with_variants = comp_with_variants();
    ASSERT_TRUE(with_variants);
    const long long id = with_variants->id;
    apply_comp(id);

    // Kept so it can be put back after the missing-detail case below.
    const CompDetailPtr detail = w.selection().current_comp()->detail;
    // Setting a null detail stands for one still in flight.
    w.picks().set_detail(id, nullptr);
    peer(w).open_variants();
    EXPECT_EQ(status(), QStringLiteral("阵容详情还在加载中，请稍候"));
    w.picks().set_detail(id, detail);

    QStringList keys;
    ItemsByKey expected;
    // The handler runs while the modal dialog is open, so the expected keys and items are computed
    // from the same detail the dialog shows, before its first import button is clicked.
    when_modal<VariantsDialog>([&](VariantsDialog *dialog) {
        EXPECT_EQ(dialog->title_label()->text(), w.selection().current_comp()->title + QStringLiteral(" · 变阵"));
        ASSERT_TRUE(dialog->summary_label());
        EXPECT_EQ(dialog->summary_label()->text(),
                  comp_stats_text(*w.selection().current_comp(), QStringLiteral(" · ")));
        ASSERT_FALSE(dialog->import_buttons().empty());
        const Json &variants = (*detail)["variants"];
        // The first level in the variants object's iteration order, and below it the first flex
        // row, are what import button 0 stands for.
        const Json &level = variants.begin().value();
        QStringList core, flex, emblems;
        for (const Json &k : level["coreHeros"]) core.append(json_text(&k));
        const Json &row = level["flexHeros"][0];
        for (const Json &k : row["heros"]) flex.append(json_text(&k));
        for (const Json &k : row.value("emblems", Json::array())) emblems.append(json_text(&k));
        // Core heroes come first, then the flex row's heroes; that order is expected in the pick
        // area after unknown keys are filtered out.
        keys = core + flex;
        expected = variant_items_by_key(keys, emblems, (*detail)["builds"], (*detail)["specialBuilds"]);
        dialog->import_buttons()[0]->click();
    });
    w.widgets().variants_button->click();
    ASSERT_FALSE(keys.isEmpty());
    const QStringList known = PickList::known_keys(keys, *w.api()->units());
    EXPECT_EQ(target_keys(), known);
    for (const auto &hero : w.targets()) {
        // Empty slots are null and are skipped.
        if (!hero) continue;
        const auto listed = expected.find(hero->key);
        // A hero without an entry in the expected map must end up with no items at all.
        EXPECT_EQ(hero->equips, listed == expected.end() ? QStringList() : listed->second) << hero->key.toStdString();
    }
    EXPECT_TRUE(w.selection().current_comp().has_value() &&
                w.selection().current_comp()->id == id);  // only the pick area changed
}

// Import into a saved lineup keeps existing items and fills only empty ones, with at most three:
// hero 1 is offered four recommended items and gets the first three.
TEST_F(DetailWindowTest, VariantImportOnASavedLineupKeepsItemsOfHeroesAlreadyThere) {
    MainWindow &w = open_loaded();
    const Comp comp = *w.selection().current_comp();
    // One saved lineup named "带装备" for the shown comp: its first hero holds Deathblade and its
    // second an empty item list.
    SavedLineupStore().save(
        {{"带装备", comp.id, {{comp.heroes[0].key, {"TFT_Item_Deathblade"}}, {comp.heroes[1].key, {}}}}});
    w.picks().reload_saved();
    // Points the selector at the saved entry by kind and name, then applies it as a user choice
    // would, so current_saved is set.
    peer(w).rebuild_comp_filter(QVariantList{QStringLiteral("saved"), QStringLiteral("带装备")});
    peer(w).apply_selected_comp();
    ASSERT_TRUE(w.selection().current_saved().has_value());

    const QStringList keys{comp.heroes[0].key, comp.heroes[1].key, comp.heroes[2].key};
    const ItemsByKey recommended{
        {comp.heroes[0].key, {"TFT_Item_RedBuff"}},
        {comp.heroes[1].key,
         {"TFT_Item_Quicksilver", "TFT_Item_RedBuff", "TFT_Item_Crownguard", "TFT_Item_Deathblade"}}};
    peer(w).import_hero_keys(keys, QStringLiteral("测试变阵"), recommended);
    EXPECT_EQ(target_keys(), keys);
    EXPECT_EQ(w.targets()[0]->equips, QStringList{"TFT_Item_Deathblade"});  // kept
    EXPECT_EQ(w.targets()[1]->equips,
              (QStringList{"TFT_Item_Quicksilver", "TFT_Item_RedBuff", "TFT_Item_Crownguard"}));  // had none
    EXPECT_TRUE(w.targets()[2]->equips.isEmpty());                                                // not listed
}

TEST_F(DetailWindowTest, ItemSetsOfAClickedSlot) {
    MainWindow &w = open_loaded();
    // A hero of the shown comp that has regular sets.
    const CompDetailPtr detail = w.selection().current_comp()->detail;
    ASSERT_TRUE(detail);
    int slot = -1;
    // Scans up to ten slots and stops at the first empty one, taking the first hero whose detail
    // has a non-empty "builds" array.
    for (int i = 0; i < 10 && slot < 0; ++i) {
        if (!w.targets()[size_t(i)]) break;
        const Json *rows = json_member((*detail)["builds"], w.targets()[size_t(i)]->key.toStdString().c_str());
        if (rows && rows->is_array() && !rows->empty()) slot = i;
    }
    ASSERT_GE(slot, 0);
    int shown_rows = -1;
    QString title, summary;
    when_modal<ItemSetDialog>([&](ItemSetDialog *dialog) {
        title = dialog->title_label()->text();
        if (dialog->summary_label()) summary = dialog->summary_label()->text();
        // Counts the rows named "variantRow" in the page area; no page area counts as zero rows.
        shown_rows = dialog->page_area() ? int(dialog->page_area()->findChildren<QWidget *>("variantRow").size()) : 0;
        dialog->close_button()->click();
    });
    peer(w).target_clicked(slot);
    EXPECT_EQ(title, w.targets()[size_t(slot)]->name + QStringLiteral(" · 三神装排行"));
    EXPECT_GT(shown_rows, 0);
    // The comp's numbers head the sets.
    EXPECT_EQ(summary, comp_stats_text(*w.selection().current_comp(), QStringLiteral(" · ")));
    EXPECT_TRUE(summary.contains(QStringLiteral("前四率：")));

    // Before the detail arrives the dialog opens with empty lists.
    w.picks().set_detail(w.selection().current_comp()->id, nullptr);
    QString empty_text;
    when_modal<ItemSetDialog>([&](ItemSetDialog *dialog) {
        if (auto *empty = dialog->findChild<QLabel *>("emptyState")) empty_text = empty->text();
        dialog->reject();
    });
    peer(w).target_clicked(slot);
    EXPECT_EQ(empty_text, QStringLiteral("该英雄暂无三神装数据"));
}

// The like goes through the service, so each click waits for the active mark before reading the
// count: 0, then 1 after the first click, then 0 again after the second.
TEST_F(DetailWindowTest, LikingTogglesTheCountAndTheActiveMark) {
    MainWindow &w = open_loaded();
    EXPECT_EQ(like_text(), QStringLiteral("赞 0"));
    EXPECT_FALSE(like_active());
    w.widgets().like_button->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return like_active(); }, test::WAIT_MS));
    EXPECT_EQ(like_text(), QStringLiteral("赞 1"));
    w.widgets().like_button->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !like_active(); }, test::WAIT_MS));
    EXPECT_EQ(like_text(), QStringLiteral("赞 0"));

    // The service counts the like under ("comp", the comp id in decimal).
    const ContentSummary summary =
        client->content_summary(QStringLiteral("comp"), QString::number(w.selection().current_comp()->id));
    EXPECT_EQ(summary.like_count, 0);
}

// A summary for comp a arrives while comp 1 is shown and must be ignored; the next one, for comp
// 1, is applied, and from_json reads the count "7" given as a string.
TEST_F(DetailWindowTest, ALateSummaryForAnotherCompChangesNothing) {
    MainWindow &w = open_loaded();
    const long long a = comp_at(0).id;
    apply_comp(comp_at(1).id);
    const QString before = like_text();
    // A missing comment count is passed as nullopt.
    peer(w).comp_summary_loaded(a, ContentSummary{.like_count = 42, .liked = true, .comment_count = std::nullopt});
    EXPECT_EQ(like_text(), before);
    EXPECT_FALSE(like_active());
    peer(w).comp_summary_loaded(comp_at(1).id, ContentSummary::from_json(Json{{"like_count", "7"}, {"liked", true}}));
    EXPECT_EQ(like_text(), QStringLiteral("赞 7"));
    EXPECT_TRUE(like_active());
}

TEST_F(DetailWindowTest, CommentsOpenForTheCompAndRefreshTheLikesWhenClosed) {
    MainWindow &w = open_loaded();
    const Comp comp = *w.selection().current_comp();
    client->create_comment(QStringLiteral("comp"), QString::number(comp.id), QStringLiteral("这套好打"));
    // Another user likes the comp meanwhile.
    CommunityClient other(service.qbase_url(), dir->file(QStringLiteral("other_session.json")));
    other.register_account(QStringLiteral("other_user"), QStringLiteral("secret-456"));
    // If registering did not sign the other user in, they log in instead.
    if (!other.signed_in()) other.login(QStringLiteral("other_user"), QStringLiteral("secret-456"));
    other.like_content(QStringLiteral("comp"), QString::number(comp.id));

    QString title;
    bool comment_shown = false;
    when_modal<CommentsDialog>([&](CommentsDialog *dialog) {
        title = dialog->windowTitle();
        (void)QTest::qWaitFor(  // the check follows once the dialog is closed
            [&] {
                for (QLabel *label : dialog->findChildren<QLabel *>())
                    if (label->text().contains(QStringLiteral("这套好打"))) return comment_shown = true;
                return false;
            },
            test::WAIT_MS);
        dialog->reject();
    });
    w.widgets().comment_button->click();
    EXPECT_EQ(title, comp.title + QStringLiteral(" · 评论"));
    EXPECT_TRUE(comment_shown);
    // Closing the dialog fetches the summary again: the count becomes 1 through the other user's
    // like, but the mark stays off because this user did not like the comp.
    ASSERT_TRUE(QTest::qWaitFor([&] { return like_text() == QStringLiteral("赞 1"); }, test::WAIT_MS));
    EXPECT_FALSE(like_active());
    EXPECT_EQ(w.widgets().comment_button->text(), QStringLiteral("评论 1"));  // the service's count
}

// A community service that answers slowly and then fails.
class FailingServiceTest : public test::WindowFixture {
protected:
    // The summary GET and the like POST both answer with 500 and the error text, each after a 600
    // ms delay.
    FailingServiceTest() {
        test::CannedResponse refused = test::reply(500, R"({"error": "服务暂时不可用"})");
        refused.delay = std::chrono::milliseconds(600);
        failing.set("GET", "/api/v1/content/summary", refused);
        failing.set("POST", "/api/v1/content/like", refused);
        failing_client = std::make_unique<CommunityClient>(QString::fromStdString(failing.base_url()),
                                                           dir->file(QStringLiteral("failing_session.json")));
    }
    test::TestServer failing;
    std::unique_ptr<CommunityClient> failing_client;
};

TEST_F(FailingServiceTest, FailuresShowTheirTextAndNeverBlockTheInterface) {
    // The window is built on the failing client, not the fixture's working one.
    window = std::make_unique<MainWindow>(failing_client.get());
    window->show();
    MainWindow &w = *window;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.selection().comps().empty(); }, test::WAIT_MS));

    // While the slow answers are pending, the interface thread keeps turning.
    int ticks = 0;
    // Counts event-loop turns through a 10 ms timer.
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    QElapsedTimer clock;
    clock.start();
    w.widgets().like_button->click();
    const int ticks_after_click = ticks;
    ASSERT_TRUE(QTest::qWaitFor([&] { return status().startsWith(QStringLiteral("点赞失败：")); }, test::WAIT_MS));
    EXPECT_EQ(ticks_after_click, 0);  // the click returned before any timer could run
    // The loop kept running while the service took its time (painting included: Qt's parallel
    // fills share the pool with the blocking tasks).
    EXPECT_GT(ticks, 10) << "elapsed " << clock.elapsed();
    EXPECT_EQ(status_kind(), QStringLiteral("busy"));
    EXPECT_TRUE(status().contains(QStringLiteral("服务暂时不可用"))) << status().toStdString();
    // A summary that cannot be fetched leaves the counts unknown, not at another comp's number.
    EXPECT_EQ(like_text(), QStringLiteral("赞 -"));
    EXPECT_EQ(w.widgets().comment_button->text(), QStringLiteral("评论 -"));
    EXPECT_FALSE(like_active());
}

// After a good summary (1 like, 3 comments) for the current comp, switching to comp 1 resets both
// counts to "-" at once, before its summary is even answered.
TEST_F(FailingServiceTest, AnotherCompsCountsStayUnknownWhileItsSummaryFails) {
    window = std::make_unique<MainWindow>(failing_client.get());
    window->show();
    MainWindow &w = *window;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.selection().comps().empty(); }, test::WAIT_MS));
    peer(w).comp_summary_loaded(w.selection().current_comp()->id,
                                ContentSummary{.like_count = 1, .liked = true, .comment_count = 3});
    EXPECT_EQ(like_text(), QStringLiteral("赞 1"));
    EXPECT_EQ(w.widgets().comment_button->text(), QStringLiteral("评论 3"));

    const long long next = comp_at(1).id;
    // No settle here: the reset must already be done when setCurrentIndex returns.
    w.widgets().comp_filter->setCurrentIndex(selector_row(QStringLiteral("comp"), qlonglong(next)));
    EXPECT_EQ(like_text(), QStringLiteral("赞 -"));
    EXPECT_FALSE(like_active());
    EXPECT_EQ(w.widgets().comment_button->text(), QStringLiteral("评论 -"));
    settle();  // the summary's failure arrives and changes nothing
    EXPECT_EQ(w.selection().current_comp()->id, next);
    EXPECT_EQ(like_text(), QStringLiteral("赞 -"));
}

}  // namespace
