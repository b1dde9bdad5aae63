// Saved lineups and settings survive a process killed at any moment of a save.
#include <random>
#include <thread>

#include <QProcess>

#include <gtest/gtest.h>

#include "support/save_loop_contents.h"
#include "support/temp_dir.h"
#include "velkor/core/base/json_io.h"

using namespace velkor;

namespace {

constexpr int KILLS = 200;

// Starts the child, waits for its first save, lets it run a random few milliseconds and kills it
// with SIGKILL; then `check` looks at the file it leaves.
template <class Check>
void kill_while_saving(const char *mode, const QString &path, Check check) {
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> pause_us(0, 8000);
    for (int round = 0; round < KILLS; ++round) {
        QProcess child;
        child.start(QStringLiteral(VELKOR_SAVE_LOOP_CHILD), {QString::fromLatin1(mode), path});
        ASSERT_TRUE(child.waitForStarted(5000));
        ASSERT_TRUE(child.waitForReadyRead(5000)) << "round " << round;
        std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
        child.kill();  // SIGKILL
        ASSERT_TRUE(child.waitForFinished(5000));
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit);

        const std::optional<QByteArray> bytes = read_file(path);
        ASSERT_TRUE(bytes.has_value()) << "round " << round;
        ASSERT_TRUE(parse_json(*bytes).has_value()) << "round " << round << ": torn file\n" << bytes->toStdString();
        check(round);
    }
}

TEST(CrashTest, SavedLineupsAreAlwaysTheOldOrTheNewList) {
    test::TempDataDir dir;
    const QString path = dir.file(QStringLiteral("saved_lineups.json"));
    const SavedLineupStore store(path);
    kill_while_saving("lineups", path, [&](int round) {
        const std::vector<SavedLineup> loaded = store.load();
        EXPECT_TRUE(loaded == test::save_loop_lineups(0) || loaded == test::save_loop_lineups(1))
            << "round " << round << ": " << loaded.size() << " lineups";
    });
}

TEST(CrashTest, SettingsAreAlwaysTheOldOrTheNewSettings) {
    test::TempDataDir dir;
    const QString path = dir.file(QStringLiteral("settings.json"));
    const SettingsStore store(path);
    kill_while_saving("settings", path, [&](int round) {
        const AppSettings loaded = store.load();
        EXPECT_TRUE(loaded == test::save_loop_settings(0) || loaded == test::save_loop_settings(1))
            << "round " << round;
    });
}

}  // namespace
