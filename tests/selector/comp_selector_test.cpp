/*
 * Tests the comp selector inside the main window against a local test server, and also tests the
 * selector widget on its own and the window's time formatting. The fixture points the data service
 * variable at the server and makes a temporary data directory. Each window test calls serve() to
 * register the three documents, open() to build a window, and wait_loaded() to wait until the
 * window has no workers left. A cache written by one window is read by the next window the same
 * test opens, which lets the tests check cache-then-service ordering. Teardown destroys the window
 * before it waits on the global thread pool, so background tasks end before the server and
 * directory are destroyed.
 */
#include <memory>

#include <QAbstractItemView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include "selector/comp_selector_test_peer.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "velkor/core/base/json_io.h"
#include "velkor/core/data/saved_lineup_store.h"
#include "velkor/core/data/local_bundle.h"
#include "velkor/ui/main_window/main_window.h"
#include "velkor/ui/selector/comp_list.h"
#include "velkor/ui/selector/comp_selector.h"
#include "velkor/ui/selector/title_combo.h"
#include "support/main_window_peer.h"

using namespace velkor;

namespace {

// The sample folder is found relative to the test source directory that the build passes in as
// VELKOR_TEST_SOURCE_DIR.
const QString SAMPLE_DIR = QStringLiteral(VELKOR_TEST_SOURCE_DIR "/../server/sample/");
// This is the upper bound for every wait in these tests, so a hang fails after ten seconds instead
// of blocking.
constexpr int WAIT_MS = 10000;

Json sample_file(const QString &name) {
    // A missing file or unparsable JSON yields an empty object instead of an error, so a broken
    // sample shows up later as failed expectations.
    return parse_json(read_file(SAMPLE_DIR + name).value_or(QByteArray())).value_or(Json::object());
}

// The sample comps published the way the local service publishes them, under a chosen patch.
struct Published {
    // Each field is a serialized JSON body, ready to be handed to the test server as a response.
    std::string meta, static_document, comps;
};

// Only filters.patch is overwritten, so the version the footer reports is exactly the patch passed
// here. The static document is served unchanged.
Published publish_sample(const QString &patch) {
    Json analysis = sample_file(QStringLiteral("analysis.json"));
    analysis["filters"]["patch"] = patch.toStdString();
    const LocalBundle bundle = convert_analysis(analysis);
    return {bundle.meta.dump(), sample_file(QStringLiteral("static.json")).dump(), bundle.comps.dump()};
}

class CompSelectorTest : public ::testing::Test {
protected:
    CompSelectorTest() {
        // The address is set before the temporary directory is created, because the directory's
        // configuration takes the address at that point (see
        // AnUnreachableServiceIsNamedInChinese).
        qputenv("VELKOR_DATA_API_URL", QByteArray::fromStdString(server.base_url()));
        // Clearing this variable keeps every load on the service path.
        qunsetenv("VELKOR_LOCAL_ANALYSIS");
        dir = std::make_unique<test::TempDataDir>();
    }
    ~CompSelectorTest() override {
        // The window goes first so that no pending result finds it. The pool is then drained so no
        // task is still talking to the server when the server member is destroyed.
        window.reset();
        QThreadPool::globalInstance()->waitForDone(WAIT_MS);
        qunsetenv("VELKOR_DATA_API_URL");
    }

    // Only meta.json is delayed. This gives a test time to act after the cached data is shown but
    // before the service data replaces it.
    void serve(const QString &patch, std::chrono::milliseconds meta_delay = {}) {
        const Published docs = publish_sample(patch);
        server.set("GET", "/data/meta.json", {200, docs.meta, "application/json", meta_delay, {}});
        server.set_json("GET", "/data/static.json", docs.static_document);
        server.set_json("GET", "/data/comps.json", docs.comps);
    }

    MainWindow &open() {
        window = std::make_unique<MainWindow>();
        return *window;
    }

    // Waits until both loads of the window have reported finished.
    void wait_loaded() {
        // Both loads remove their workers when they finish, so an empty list means the cache read
        // and the service fetch have both ended.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->workers().empty(); }, WAIT_MS));
    }

    QString footer() const { return window->widgets().footer->text(); }
    TitleComboBox &box() const { return *window->widgets().comp_filter; }
    QListView &list() const { return *qobject_cast<QListView *>(box().view()); }

    // Each lineup gets the given name, no value for its optional field, and one unit. The lineups
    // are stored in the temporary data dir, so a window opened afterwards lists them.
    void save_lineups(const QStringList &names) {
        std::vector<SavedLineup> lineups;
        for (const QString &name : names)
            lineups.push_back({name, std::nullopt, {{QStringLiteral("TFT17_Aatrox"), {}}}});
        SavedLineupStore().save(lineups);
    }

    // Declared first, so it is destroyed after the directory and the window.
    test::TestServer server;
    std::unique_ptr<test::TempDataDir> dir;
    std::unique_ptr<MainWindow> window;
};

// The layout under test is a header row 0 with no data, followed by each comp at row i + 1. Each
// comp row carries ["comp", id] as its data and the average place to two decimals as its right
// text.
TEST_F(CompSelectorTest, ServiceLoadFillsRankedCompsAndReportsVersion) {
    serve(QStringLiteral("17.1"));
    MainWindow &w = open();
    wait_loaded();

    ASSERT_FALSE(w.selection().comps().empty());
    ASSERT_EQ(box().count(), int(w.selection().comps().size()) + 1);
    EXPECT_EQ(box().itemText(0), QStringLiteral("系统推荐"));
    EXPECT_TRUE(box().itemData(0, CompListDelegate::HEADER_ROLE).toBool());
    EXPECT_FALSE(box().itemData(0).isValid());
    for (size_t i = 0; i < w.selection().comps().size(); ++i) {
        const Comp &comp = w.selection().comps()[i];
        const int row = int(i) + 1;
        EXPECT_EQ(box().itemText(row), comp.title);
        EXPECT_EQ(box().itemData(row), QVariant(QVariantList{QStringLiteral("comp"), qlonglong(comp.id)}));
        EXPECT_EQ(box().itemData(row, CompListDelegate::RIGHT_ROLE).toString(),
                  QStringLiteral("均名 ") + QString::number(comp.place, 'f', 2));
    }
    // The first comp is chosen and applied.
    EXPECT_EQ(box().currentIndex(), 1);
    // Row 1 is selected and also applied, so the current comp matches the first ranked comp.
    ASSERT_TRUE(w.selection().current_comp().has_value());
    EXPECT_EQ(w.selection().current_comp()->id, w.selection().comps().front().id);
    EXPECT_EQ(box().title(), w.selection().comps().front().title);
    EXPECT_TRUE(footer().startsWith(QStringLiteral("版本 17.1 · 更新于 "))) << footer().toStdString();
}

// The first window loads 17.1 and leaves it in the cache. The second window is served 17.2 with
// meta.json held back 400 ms, so the cached list appears first.
TEST_F(CompSelectorTest, CacheIsShownFirstThenReplacedByServiceKeepingTheSelection) {
    serve(QStringLiteral("17.1"));
    open();
    wait_loaded();  // fills the cache with 17.1
    window.reset();

    serve(QStringLiteral("17.2"), std::chrono::milliseconds(400));
    // Counts restart here, so the check on comps.json below sees only the second window's
    // requests.
    server.clear_requests();
    MainWindow &w = open();
    // The footer fills while meta.json is still delayed, which shows that this text came from the
    // cache.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !footer().isEmpty(); }, WAIT_MS));
    EXPECT_TRUE(footer().startsWith(QStringLiteral("版本 17.1 "))) << footer().toStdString();
    ASSERT_GE(box().count(), 4);

    // This selection is made before the service data arrives. The checks below show it survives
    // the list being replaced.
    box().setCurrentIndex(3);  // a user's choice between the two loads
    const QVariant chosen = box().currentData();
    const QString title = box().itemText(3);
    EXPECT_EQ(box().title(), title);

    wait_loaded();
    EXPECT_TRUE(footer().startsWith(QStringLiteral("版本 17.2 "))) << footer().toStdString();
    // A single comps.json fetch shows that the cache read made no request for that document.
    EXPECT_EQ(server.count("/data/comps.json"), 1u);
    EXPECT_EQ(box().currentData(), chosen);
    EXPECT_EQ(box().title(), title);
    ASSERT_TRUE(w.selection().current_comp().has_value());
    EXPECT_EQ(w.selection().current_comp()->title, title);
}

// Only meta.json fails. The comps remain those read from the cache, and the footer adds a reason
// after the fixed prefix.
TEST_F(CompSelectorTest, ServiceFailureAfterCacheKeepsTheCachedComps) {
    serve(QStringLiteral("17.1"));
    open();
    wait_loaded();
    window.reset();

    server.set_json("GET", "/data/meta.json", "{}", 503);
    MainWindow &w = open();
    wait_loaded();
    EXPECT_FALSE(w.selection().comps().empty());
    EXPECT_EQ(box().count(), int(w.selection().comps().size()) + 1);
    const QString prefix = QStringLiteral("服务器刷新失败，继续使用本地缓存：");
    EXPECT_TRUE(footer().startsWith(prefix)) << footer().toStdString();
    EXPECT_GT(footer().size(), prefix.size());
}

// Saved names beginning with "已保存：" are listed without that prefix but keep the full name in their
// data. "慢D" has no prefix and is listed as it stands.
TEST_F(CompSelectorTest, NoCacheAndNoServiceLeavesTheSelectorEmpty) {
    // Nothing is served: every document answers 404.
    save_lineups({QStringLiteral("已保存：速攻"), QStringLiteral("慢D")});
    MainWindow &w = open();
    wait_loaded();
    EXPECT_TRUE(w.selection().comps().empty());
    EXPECT_EQ(box().count(), 0);
    EXPECT_FALSE(w.selection().current_comp().has_value());
    const QString prefix = QStringLiteral("数据连接失败：");
    EXPECT_TRUE(footer().startsWith(prefix)) << footer().toStdString();
    EXPECT_GT(footer().size(), prefix.size());
    // The window fits the footer's new text.
    QTest::qWait(100);
    // The short wait lets the window's resize run after the footer text changes.
    EXPECT_EQ(w.height(), w.centralWidget()->sizeHint().height());

    // A rebuild without comps lists only the saved group, with nothing selected.
    peer(w).rebuild_comp_filter();
    ASSERT_EQ(box().count(), 3);
    EXPECT_EQ(box().currentIndex(), -1);
    EXPECT_EQ(box().itemText(0), QStringLiteral("我的阵容"));
    EXPECT_EQ(box().itemText(1), QStringLiteral("速攻"));
    EXPECT_EQ(box().itemData(1), QVariant(QVariantList{QStringLiteral("saved"), QStringLiteral("已保存：速攻")}));
    EXPECT_EQ(box().itemData(2, CompListDelegate::RIGHT_ROLE).toString(), QStringLiteral("自定义"));
    EXPECT_FALSE(w.widgets().comp_filter->has_group(QStringLiteral("系统推荐")));
}

// The saved group's header follows the header row plus all comp rows, so its row is the comp count
// plus 1.
TEST_F(CompSelectorTest, RebuildFallsBackToTheFirstCompAndSelectsSavedEntries) {
    serve(QStringLiteral("17.1"));
    save_lineups({QStringLiteral("慢D")});
    MainWindow &w = open();
    wait_loaded();
    const int saved_header = int(w.selection().comps().size()) + 1;
    EXPECT_EQ(box().itemText(saved_header), QStringLiteral("我的阵容"));

    // An id that matches no comp falls back to row 1, the first comp.
    peer(w).rebuild_comp_filter(QVariant(QVariantList{QStringLiteral("comp"), qlonglong(-12345)}));
    EXPECT_EQ(box().currentIndex(), 1);

    const QVariant saved(QVariantList{QStringLiteral("saved"), QStringLiteral("慢D")});
    peer(w).rebuild_comp_filter(saved);
    // The first saved entry sits one row below its header.
    EXPECT_EQ(box().currentIndex(), saved_header + 1);
    // The rebuild applies nothing by itself.
    EXPECT_TRUE(w.selection().current_comp().has_value());
    // Applying the selection swaps the current comp for the saved lineup and shows its name in the
    // field.
    peer(w).apply_selected_comp();
    EXPECT_FALSE(w.selection().current_comp().has_value());
    ASSERT_TRUE(w.selection().current_saved().has_value());
    EXPECT_EQ(w.selection().current_saved()->name, QStringLiteral("慢D"));
    EXPECT_EQ(box().title(), QStringLiteral("慢D"));
}

// A press on a header folds its group without choosing anything and without closing the popup. The
// fold is kept across a reload triggered by load_remote.
TEST_F(CompSelectorTest, HeadersFoldTheirGroupKeepThePopupOpenAndStayFoldedAcrossReloads) {
    serve(QStringLiteral("17.1"));
    save_lineups({QStringLiteral("慢D")});
    MainWindow &w = open();
    w.show();
    wait_loaded();
    const int comp_rows = int(w.selection().comps().size());
    box().showPopup();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list().isVisible(); }, WAIT_MS));
    const int before = box().currentIndex();
    QWidget *viewport = list().viewport();
    const QPoint header = list().visualRect(box().model()->index(0, 0)).center();

    // A double click delivers two releases, so the group folds and unfolds again and ends up
    // expanded.
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, header);  // two releases: folds and unfolds
    EXPECT_FALSE(box().itemData(0, CompListDelegate::COLLAPSED_ROLE).toBool());
    QTest::mouseClick(viewport, Qt::LeftButton, {}, header);
    QCoreApplication::processEvents();
    EXPECT_TRUE(list().isVisible());
    EXPECT_EQ(box().currentIndex(), before);
    EXPECT_TRUE(box().itemData(0, CompListDelegate::COLLAPSED_ROLE).toBool());
    // Folding hides only the comp rows. The saved header and its entry at comp_rows + 2 stay
    // visible.
    for (int row = 1; row <= comp_rows; ++row) EXPECT_TRUE(list().isRowHidden(row)) << row;
    EXPECT_FALSE(list().isRowHidden(comp_rows + 2));  // the saved group stays open
    EXPECT_FALSE(box().itemData(comp_rows + 1, CompListDelegate::COLLAPSED_ROLE).toBool());
    // The popup is shown again at the height of the shorter list, so the test waits until it is
    // visible.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list().isVisible(); }, WAIT_MS));  // reopened at its new height

    box().hidePopup();
    w.picks().load_remote();
    wait_loaded();
    // After the reload the header is still marked collapsed and its rows are still hidden.
    EXPECT_TRUE(box().itemData(0, CompListDelegate::COLLAPSED_ROLE).toBool());
    for (int row = 1; row <= comp_rows; ++row) EXPECT_TRUE(list().isRowHidden(row)) << row;

    box().showPopup();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list().isVisible(); }, WAIT_MS));
    // A release on the folded header unfolds it and shows its first row again.
    QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, list().visualRect(box().model()->index(0, 0)).center());
    EXPECT_FALSE(box().itemData(0, CompListDelegate::COLLAPSED_ROLE).toBool());
    EXPECT_FALSE(list().isRowHidden(1));
    box().hidePopup();
}

// Row 1 is already current. Picking it again after the field text was changed puts the comp's
// title back, which shows that the choice was applied again.
TEST_F(CompSelectorTest, ChoosingTheCurrentEntryAgainAppliesItAgain) {
    serve(QStringLiteral("17.1"));
    MainWindow &w = open();
    w.show();
    wait_loaded();
    box().lineEdit()->setText(QStringLiteral("改动"));
    box().showPopup();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list().isVisible(); }, WAIT_MS));
    const QPoint current = list().visualRect(box().model()->index(1, 0)).center();
    QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, current);
    // Waiting for the text to change covers a restore that runs after the click returns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return box().lineEdit()->text() != QStringLiteral("改动"); }, WAIT_MS));
    EXPECT_EQ(box().title(), w.selection().comps().front().title);
    EXPECT_EQ(box().currentIndex(), 1);
}

// The stats read tier, average place to two decimals, top-four rate to one decimal followed by %,
// and the sample count. For example, place 3.456 gives "3.46".
TEST_F(CompSelectorTest, RowsAndTheFieldShowTheCompsNumbers) {
    serve(QStringLiteral("17.1"));
    MainWindow &w = open();
    w.show();
    wait_loaded();
    ASSERT_FALSE(w.selection().comps().empty());
    const Comp &first = w.selection().comps().front();
    const QString stats = QStringLiteral("评级：%1\n平均排名：%2\n前四率：%3%\n对局数：%4")
                              .arg(first.tier, QString::number(first.place, 'f', 2),
                                   QString::number(first.top4, 'f', 1), QString::number(first.sample_count));
    // A row's tool tip is the title, a newline, then the stats. The field's tool tip ends with the
    // same stats.
    EXPECT_EQ(box().itemData(1, Qt::ToolTipRole).toString(), first.title + u'\n' + stats);
    EXPECT_TRUE(box().toolTip().endsWith(stats)) << box().toolTip().toStdString();
    // A title wider than the field ends with "…" there and heads the tool tip.
    box().set_title(first.title + QString(40, QChar(0x6c49)), stats);
    EXPECT_TRUE(box().lineEdit()->text().endsWith(QStringLiteral("…")));
    // The field shows the shortened text, while its tool tip starts with the full title.
    EXPECT_EQ(box().toolTip(), box().title() + u'\n' + stats);
}

// meta.json fails with a plain-text 503. The loading line is visible from the moment the window is
// shown, and it stays visible with a failure message and a retry button.
TEST_F(CompSelectorTest, AFailedFirstLoadOffersARetryAndTheRetryFillsTheWindow) {
    server.set("GET", "/data/meta.json", test::reply(503, "维护中", "text/plain"));
    MainWindow &w = open();
    w.show();
    EXPECT_TRUE(w.widgets().data_state->isVisible());  // the loading line while nothing has arrived
    wait_loaded();
    ASSERT_TRUE(w.selection().comps().empty());
    EXPECT_TRUE(w.widgets().data_state->isVisible());
    EXPECT_TRUE(w.widgets().data_retry->isVisible());
    EXPECT_TRUE(w.widgets().data_state_text->text().startsWith(QStringLiteral("阵容数据加载失败：")))
        << w.widgets().data_state_text->text().toStdString();
    EXPECT_TRUE(w.picks().retry_pending()) << "tried again on its own";
    // After the first failure one automatic retry is already scheduled, and the delay is twice
    // DATA_RETRY_FIRST_MS.
    EXPECT_EQ(w.picks().retry_delay_ms(), 2 * PickController::DATA_RETRY_FIRST_MS);

    serve(QStringLiteral("17.1"));
    // The click hides the button at once, before the new load finishes.
    w.widgets().data_retry->click();
    EXPECT_FALSE(w.widgets().data_retry->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.selection().comps().empty(); }, WAIT_MS));
    EXPECT_FALSE(w.widgets().data_state->isVisible());
    EXPECT_FALSE(w.picks().retry_pending());
    // A successful load clears the pending retry and resets the delay to its first value.
    EXPECT_EQ(w.picks().retry_delay_ms(), PickController::DATA_RETRY_FIRST_MS);
    EXPECT_EQ(box().title(), w.selection().comps().front().title);
}

TEST_F(CompSelectorTest, AnUnreachableServiceIsNamedInChinese) {
    // Nothing listens on port 1 on the loopback address, so every connection is refused.
    qputenv("VELKOR_DATA_API_URL", "http://127.0.0.1:1");
    dir.reset();
    dir = std::make_unique<test::TempDataDir>();  // a configuration with that address
    MainWindow &w = open();
    wait_loaded();
    // The footer and the data-state line share the same reason text but use different prefixes.
    EXPECT_EQ(footer(), QStringLiteral("数据连接失败：无法连接数据服务，请检查网络后重试"));
    EXPECT_EQ(w.widgets().data_state_text->text(),
              QStringLiteral("阵容数据加载失败：无法连接数据服务，请检查网络后重试"));
}

// meta.json is delayed 300 ms, and the window is destroyed as soon as that request has been seen.
TEST_F(CompSelectorTest, ResultsArrivingAfterTheWindowHasGoneAreDropped) {
    serve(QStringLiteral("17.1"), std::chrono::milliseconds(300));
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.count("/data/meta.json") == 1; }, WAIT_MS));
    window.reset();
    // Draining the pool and then the posted events gives any queued result the chance to be
    // delivered with no window left to receive it.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(WAIT_MS));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // One comps.json request shows the task kept going after the window was gone.
    EXPECT_EQ(server.count("/data/comps.json"), 1u);  // the task ran to its end, and nothing reached a window
}

// The C library reads TZ only after tzset, which is why it is called after setting TZ and again
// after restoring it.
TEST(FormatTime, ReadsIsoTimesIntoLocalTime) {
    const QByteArray previous = qgetenv("TZ");
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    // Shanghai is UTC+8, so 03:04:05Z becomes 11:04:05 and fractional seconds are dropped. A
    // +08:00 time is unchanged, a time with no offset is kept as written, unreadable text comes
    // back as it is, and empty input gives empty output.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("2026-03-04T03:04:05Z"), QStringLiteral("2026/03/04 11:04:05")},
        {QStringLiteral("2026-03-04T03:04:05.250+00:00"), QStringLiteral("2026/03/04 11:04:05")},
        {QStringLiteral("2026-03-04T23:04:05+08:00"), QStringLiteral("2026/03/04 23:04:05")},
        {QStringLiteral("2026-03-04 07:08:09"), QStringLiteral("2026/03/04 07:08:09")},
        {QStringLiteral("yesterday"), QStringLiteral("yesterday")},
        {QString(), QString()},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(MainWindowTestPeer::format_time(text), expected) << text.toStdString();
    // If TZ was empty beforehand it is removed instead of being set to an empty value.
    if (previous.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", previous);
    tzset();
}

}  // namespace

namespace {

// The selector on its own, without a window or a data service.
TEST(CompSelectorWidget, RowsGroupsSelectionAndFoldsFromItsInputs) {
    // A place of 3.456 is shown as "均名 3.46". slow copies fast and differs only in id and title.
    Comp fast;
    fast.id = 7;
    fast.title = QStringLiteral("速攻");
    fast.place = 3.456;
    Comp slow = fast;
    slow.id = 9;
    slow.title = QStringLiteral("慢D");
    const std::vector<SavedLineup> saved{{QStringLiteral("已保存：周末"), std::nullopt, {}},
                                         {QStringLiteral("已保存："), std::nullopt, {}}};
    CompSelector selector;
    // The spy counts entry_chosen, which lets the test separate rebuilds from real choices.
    QSignalSpy chosen(&selector, &CompSelector::entry_chosen);

    selector.rebuild({fast, slow}, saved);
    // The six rows are: comp header, two comps, saved header, two saved entries.
    ASSERT_EQ(selector.count(), 6);
    EXPECT_EQ(selector.itemText(0), CompSelector::GROUP_COMPS);
    EXPECT_EQ(selector.itemData(1, CompListDelegate::RIGHT_ROLE).toString(), QStringLiteral("均名 3.46"));
    EXPECT_EQ(selector.itemText(3), CompSelector::GROUP_SAVED);
    // The prefix is removed from "已保存：周末". "已保存：" with nothing after it is listed unchanged.
    EXPECT_EQ((QStringList{selector.itemText(4), selector.itemText(5)}), (QStringList{"周末", "已保存："}));
    EXPECT_EQ(selector.group_rows(CompSelector::GROUP_COMPS), (std::vector<int>{1, 2}));
    EXPECT_EQ(selector.group_rows(CompSelector::GROUP_SAVED), (std::vector<int>{4, 5}));
    EXPECT_EQ(chosen.count(), 0) << "a rebuild chooses nothing by itself";

    struct Case {
        QVariant select;
        int row;
    };
    // A known comp id and a saved name select their own rows. An unknown id or an empty QVariant
    // falls back to row 1.
    for (const Case &c : {Case{CompSelector::entry(CompSelector::KIND_COMP, qlonglong(9)), 2},
                          Case{CompSelector::entry(CompSelector::KIND_SAVED, QStringLiteral("已保存：")), 5},
                          Case{CompSelector::entry(CompSelector::KIND_COMP, qlonglong(-1)), 1}, Case{QVariant(), 1}}) {
        selector.rebuild({fast, slow}, saved, c.select);
        EXPECT_EQ(selector.currentIndex(), c.row) << c.select.toList().value(1).toString().toStdString();
    }
    // An empty rebuild leaves no rows, no groups and no current row.
    selector.rebuild({}, {});
    EXPECT_EQ(selector.count(), 0);
    EXPECT_EQ(selector.currentIndex(), -1);
    EXPECT_FALSE(selector.has_group(CompSelector::GROUP_COMPS));

    // A fold outlives a rebuild; a row that is no header folds nothing.
    selector.rebuild({fast, slow}, saved);
    // Toggling header 0 folds the comps. Row 4 is an entry, not a header, so toggling it changes
    // nothing.
    CompSelectorTestPeer::toggle_group(selector, 0);
    CompSelectorTestPeer::toggle_group(selector, 4);
    selector.rebuild({fast, slow}, saved);
    auto *list = qobject_cast<QListView *>(selector.view());
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isRowHidden(1) && list->isRowHidden(2));
    EXPECT_FALSE(list->isRowHidden(4) || list->isRowHidden(5));
    EXPECT_TRUE(selector.itemData(0, CompListDelegate::COLLAPSED_ROLE).toBool());

    // Unlike a rebuild, changing the current row emits entry_chosen once.
    selector.setCurrentIndex(4);
    EXPECT_EQ(chosen.count(), 1);
    EXPECT_EQ(CompSelector::entry_kind(selector.currentData()), CompSelector::KIND_SAVED);
    EXPECT_EQ(CompSelector::entry_value(selector.currentData()).toString(), QStringLiteral("已保存：周末"));
    // A value that is not an entry list has an empty kind.
    EXPECT_TRUE(CompSelector::entry_kind(QVariant(QStringLiteral("x"))).isEmpty());
}

}  // namespace
