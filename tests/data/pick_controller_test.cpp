/*
 * Drives PickController against a local test server and a temporary cache folder, and checks what
 * the controller signals rather than how it loads. The fixture serves three data documents and
 * builds each controller through open(). It records every comps_loaded source, failure message,
 * load_ended count and targets change in its members. The cache folder outlives each controller,
 * so a second open() acts like a later program start that finds the first run's data cached. Loads
 * run on workers, so checks come after wait_ended() or wait_idle(), and open() and the destructor
 * both wait for the workers first.
 */
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include "data/data_fixtures.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "velkor/core/data/pick_controller.h"

using namespace velkor;

namespace {

// Upper bound for every wait on worker threads; a wait that runs out fails its expectation instead
// of hanging the test.
constexpr int WAIT_MS = 10000;

// A data service on 127.0.0.1 and a controller on a fresh cache, with every signal recorded.
class PickControllerTest : public ::testing::Test {
protected:
    void SetUp() override { serve(); }
    // The destructor body runs before the members are destroyed, so waiting here keeps workers
    // from running while the controller, server and cache folder go away.
    ~PickControllerTest() override { wait_idle(); }

    void serve() {
        server.set_json("GET", "/data/meta.json", test::sample_meta("17.2").dump());
        server.set_json("GET", "/data/static.json", test::sample_static_document().dump());
        server.set_json("GET", "/data/comps.json", test::sample_comps_document().dump());
    }
    // Only meta.json is replaced, with an error body and status 503; the first test relies on this
    // alone making a service load fail.
    void fail_service() { server.set_json("GET", "/data/meta.json", R"({"error":"down"})", 503); }

    // A controller of its own on the shared cache folder (a new program start).
    PickController &open(SavedLineupStore store = SavedLineupStore()) {
        // The assignment below destroys the previous controller, so its workers must be finished
        // first.
        wait_idle();
        auto api = std::make_shared<ApiClient>(QString::fromStdString(server.base_url()),
                                               ApiCacheStore(dir.config().api_cache_dir));
        controller = std::make_unique<PickController>(std::move(api), Selection(std::move(store)));
        // The records are reset for each controller, so wait_ended() counts load_ended only from
        // the controller just opened.
        sources.clear();
        failures.clear();
        changes.clear();
        ended = 0;
        // Each connection uses the controller as its context, so Qt drops it when that controller
        // is destroyed and an old controller cannot add to the new records.
        QObject::connect(controller.get(), &PickController::comps_loaded, controller.get(),
                         [this](const BundleSummary &, CompSource source) { sources.push_back(source); });
        QObject::connect(controller.get(), &PickController::comps_failed, controller.get(),
                         [this](const QString &message) { failures << message; });
        QObject::connect(controller.get(), &PickController::load_ended, controller.get(), [this] { ++ended; });
        QObject::connect(controller.get(), &PickController::targets_changed, controller.get(),
                         [this](TargetsChange change) { changes.push_back(change); });
        return *controller;
    }
    void wait_idle() {
        if (!controller) return;
        // Idle means the controller lists no workers; before the first open() there is nothing to
        // wait for.
        EXPECT_TRUE(QTest::qWaitFor([&] { return controller->workers().empty(); }, WAIT_MS));
    }
    void wait_ended(int count) {
        // Waits for at least count ended loads and for the worker list to empty, so the checks
        // that follow see a finished, idle controller.
        EXPECT_TRUE(QTest::qWaitFor([&] { return ended >= count && controller->workers().empty(); }, WAIT_MS));
    }

    test::TempDataDir dir;
    test::TestServer server;
    std::unique_ptr<PickController> controller;
    std::vector<CompSource> sources;
    QStringList failures;
    std::vector<TargetsChange> changes;
    int ended = 0;
};

}  // namespace

TEST_F(PickControllerTest, LoadsTheCacheFirstThenTheServiceAndRetriesWithDoublingWaits) {
    // No cache yet: only the service answers.
    PickController &first = open();
    first.load();
    wait_ended(1);
    // The cache folder is still empty on the first start, so the only source told is the service.
    EXPECT_EQ(sources, std::vector<CompSource>{CompSource::Service});
    EXPECT_FALSE(first.selection().comps().empty());
    EXPECT_FALSE(first.retry_pending());

    // The next start shows the cache, then the service fails and the retries wait longer each time.
    fail_service();
    // The new controller opens the same cache folder, which now holds the documents the first run
    // fetched.
    PickController &second = open();
    second.load();
    wait_ended(1);
    // The cache is loaded and told first; the failing service then adds no Service source, only
    // one failure message.
    EXPECT_EQ(sources, std::vector<CompSource>{CompSource::Cache});
    EXPECT_FALSE(second.selection().comps().empty()) << "the cached comps stay";
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(second.retry_pending());
    // After the first failure the wait is twice DATA_RETRY_FIRST_MS; by this table each further
    // failure doubles it to 20000 and then 40000, and it stops growing at 60000.
    const int expected_waits[] = {20000, 40000, 60000, 60000};
    EXPECT_EQ(second.retry_delay_ms(), 2 * PickController::DATA_RETRY_FIRST_MS);
    for (int i = 0; i < 4; ++i) {
        // retry_now() starts the next attempt at once instead of waiting out the delay; each
        // failed attempt ends one load, so the count reaches i + 2.
        second.retry_now();
        wait_ended(i + 2);
        EXPECT_EQ(second.retry_delay_ms(), expected_waits[i]) << "failure " << i + 2;
        EXPECT_TRUE(second.retry_pending());
    }

    // One load at a time: a second ask while one runs starts nothing.
    serve();
    // retry_now() starts a load and load_remote() asks again while it runs; exactly six ended
    // loads, not seven, shows the second ask started nothing.
    second.retry_now();
    second.load_remote();
    wait_ended(6);
    EXPECT_EQ(sources, (std::vector<CompSource>{CompSource::Cache, CompSource::Service}));
    EXPECT_EQ(ended, 6);
    EXPECT_FALSE(second.retry_pending()) << "the service's data ends the retries";
    // A successful service load resets the wait to its first value as well as ending the retries.
    EXPECT_EQ(second.retry_delay_ms(), PickController::DATA_RETRY_FIRST_MS);
}

TEST_F(PickControllerTest, EveryChangeOfTheTargetsIsToldOnceAndNoChangeIsNotTold) {
    PickController &picks = open();
    picks.load();
    wait_ended(1);
    const Comp comp = picks.selection().comps().front();
    QStringList keys;
    for (const auto &[key, unit] : *picks.api()->units()) keys << key;
    ASSERT_GE(keys.size(), 2);
    const QString first = keys[0];
    const QString second = keys[1];
    // Targets hold at most ten heroes, so showing a comp with more gives only its first ten.
    const int comp_count = int(std::min<size_t>(10, comp.heroes.size()));
    ASSERT_GT(comp_count, 0);

    // run() returns what the controller method reports about whether the targets changed; told is
    // the one signal expected, or none; count is the number of targets afterwards.
    struct Step {
        const char *name;
        std::function<bool()> run;
        std::optional<TargetsChange> told;
        int count;  // targets afterwards
    };
    const Step steps[] = {
        {"comp", [&] { return picks.show_comp(comp.id); }, TargetsChange::Set, comp_count},
        {"unknown comp", [&] { return picks.show_comp(-1); }, std::nullopt, comp_count},
        {"picker",
         [&] {
             // The middle key is expected not to be a known unit and is skipped, which leaves two
             // targets.
             picks.pick_keys({first, "TFT17_Nobody", second});
             return true;
         },
         TargetsChange::Set, 2},
        {"items",
         [&] {
             // Changing the items of an occupied place is told as Set even though the number of
             // targets stays two.
             return picks.set_target_items(0, {"A", "B", "C", "D"});
         },
         TargetsChange::Set, 2},
        {"items of an empty place", [&] { return picks.set_target_items(5, {"A"}); }, std::nullopt, 2},
        {"remove", [&] { return picks.remove_target(0); }, TargetsChange::Set, 1},
        {"remove an empty place", [&] { return picks.remove_target(7); }, std::nullopt, 1},
        {"import",
         [&] {
             // Importing replaces the targets with the two keys, with the map giving items to the
             // first key.
             picks.import_keys({first, second}, {{first, {"X"}}});
             return true;
         },
         TargetsChange::Set, 2},
        {"clear",
         [&] {
             // Clearing is the only step told as Cleared rather than Set.
             picks.clear_targets();
             return true;
         },
         TargetsChange::Cleared, 0},
    };
    for (const Step &step : steps) {
        changes.clear();
        // A method's return value must agree with whether a change was told, so a false return
        // always comes with no signal.
        EXPECT_EQ(step.run(), step.told.has_value()) << step.name;
        // The expected list holds one entry or none, so a change told twice also fails.
        const std::vector<TargetsChange> told = step.told ? std::vector{*step.told} : std::vector<TargetsChange>{};
        EXPECT_EQ(changes, told) << step.name;
        EXPECT_EQ(picks.targets().count(), step.count) << step.name;
    }
}

TEST_F(PickControllerTest, LineupWritesTellTheirResultAndAFailedWriteChangesNothing) {
    // A plain file named blocked stands where the second case's store folder would have to be
    // created, so every write to that store fails.
    test::write_test_file(dir.file("blocked"), "a file where the store's folder would be");
    struct Case {
        QString store_path;
        bool writable;
    };
    const Case cases[] = {{dir.file("saved.json"), true}, {dir.file("blocked/saved.json"), false}};
    for (const Case &c : cases) {
        PickController &picks = open(SavedLineupStore(c.store_path));
        picks.load();
        wait_ended(1);
        picks.show_comp(picks.selection().comps().front().id);
        std::vector<std::pair<LineupWrite, QString>> saved;
        std::vector<std::pair<LineupWrite, QString>> failed;
        // Connected only after show_comp, so just the lineup writes below are recorded; the
        // controller is the context, so the connections end with it.
        QObject::connect(&picks, &PickController::lineup_saved, &picks,
                         [&](LineupWrite write, const QString &name) { saved.emplace_back(write, name); });
        QObject::connect(&picks, &PickController::lineup_failed, &picks,
                         [&](LineupWrite write, const QString &message) { failed.emplace_back(write, message); });

        EXPECT_EQ(picks.save_lineup(QStringLiteral("冲分")), c.writable);
        if (c.writable) {
            EXPECT_TRUE(picks.rename_lineup(QStringLiteral("冲分"), QStringLiteral("上分")));
            // The old name no longer exists after the rename, so this returns false and emits
            // neither signal, which the four-entry list below confirms.
            EXPECT_FALSE(picks.rename_lineup(QStringLiteral("冲分"), QStringLiteral("别名"))) << "no such lineup";
            ASSERT_TRUE(picks.choose_saved(QStringLiteral("上分")));
            // update_current_saved needs a current saved lineup, which choose_saved has just set.
            EXPECT_TRUE(picks.update_current_saved());
            EXPECT_TRUE(picks.delete_lineup(QStringLiteral("上分")));
            // Each successful write emits lineup_saved once with its kind and name, in call order;
            // for Rename the name told is the new one.
            const std::vector<std::pair<LineupWrite, QString>> expected = {{LineupWrite::Save, "冲分"},
                                                                           {LineupWrite::Rename, "上分"},
                                                                           {LineupWrite::Update, "上分"},
                                                                           {LineupWrite::Delete, "上分"}};
            EXPECT_EQ(saved, expected);
            EXPECT_TRUE(failed.empty());
        } else {
            EXPECT_TRUE(saved.empty());
            ASSERT_EQ(failed.size(), 1u);
            EXPECT_EQ(failed[0].first, LineupWrite::Save);
            EXPECT_FALSE(failed[0].second.isEmpty()) << "the failure says why";
            // The failed save must not leave the lineup listed in memory.
            EXPECT_TRUE(picks.selection().saved_lineups().empty()) << "nothing is listed that was not written";
            EXPECT_FALSE(picks.update_current_saved()) << "no saved lineup is shown";
        }
        // Neither case may create a file behind the blocking file.
        EXPECT_FALSE(QFile::exists(dir.file("blocked/saved.json")));
    }
}
