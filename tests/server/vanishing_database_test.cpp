// The SQLite file under a running service is removed, replaced or made read-only: writes are
// refused with 503 instead of acknowledged into a file no one opens again, and taken again once the
// file is back and writable. A service does not start on a file it cannot write.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "running_server.h"
#include "server/database.h"
#include "server/database_engines.h"

namespace velkor::test {
namespace {

namespace fs = std::filesystem;

const char *const SUFFIXES[] = {"", "-wal", "-shm"};

// Registers `name`; the status and the Retry-After header.
std::pair<int, std::string> registered(const std::string &url, const std::string &name) {
    httplib::Client client(url);
    auto result = client.Post("/api/v1/auth/register", Json{{"username", name}, {"password", "password-1"}}.dump(),
                              "application/json");
    if (!result) return {0, {}};
    return {result->status, result->get_header_value("Retry-After")};
}

int logged_in(const std::string &url, const std::string &name) {
    return raw_request(url, "POST", "/api/v1/auth/login", Json{{"username", name}, {"password", "password-1"}}.dump())
        .status;
}

// chattr +i: read-only even for root, who may write any file whatever its mode.
bool set_immutable(const std::string &path, bool on) {
    return std::system(("chattr " + std::string(on ? "+i '" : "-i '") + path + "' 2>/dev/null").c_str()) == 0;
}

}  // namespace

TEST(VanishingDatabase, WritesAreRefusedWhileTheFileIsGoneOrReplacedAndTakenOnceItIsBack) {
    if (!test_postgres_uri().empty()) GTEST_SKIP() << "the SQLite file";
    RunningServer service;
    const std::string url = service.base_url(), db = service.data_dir() + "/velkor.db";
    ASSERT_EQ(registered(url, "before").first, 200);

    // Moved away with its journal files: as good as deleted to the service.
    for (const char *suffix : SUFFIXES) fs::rename(db + suffix, db + ".away" + suffix);
    for (const char *name : {"gone1", "gone2"}) EXPECT_EQ(registered(url, name), std::pair(503, std::string("10")));
    for (const char *suffix : SUFFIXES) fs::rename(db + ".away" + suffix, db + suffix);
    EXPECT_EQ(registered(url, "back").first, 200);

    // Replaced by a whole copy: the connections on the old file refuse, new ones write to the copy.
    server::open_sqlite(db)->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    fs::copy_file(db, db + ".copy");
    fs::rename(db + ".copy", db);
    fs::remove(db + "-wal");
    fs::remove(db + "-shm");
    int status = 0;
    for (int i = 0; i < 20 && status != 200; ++i) status = registered(url, "copy" + std::to_string(i)).first;
    EXPECT_EQ(status, 200);

    EXPECT_EQ(logged_in(url, "back"), 200);
    EXPECT_EQ(logged_in(url, "gone1"), 401);
}

TEST(VanishingDatabase, AReadOnlyFileIsRefusedAtStartAndWritesWaitWhileItIsReadOnly) {
    if (!test_postgres_uri().empty()) GTEST_SKIP() << "the SQLite file";
    QTemporaryDir dir;
    const std::string data = dir.filePath(QStringLiteral("server")).toStdString(), db = data + "/velkor.db";
    server::ServerSettings s;
    s.port = 0;
    s.data_dir = data;
    s.password_cost = server::PasswordCost::min;
    s.limits.registrations_per_address.limit = 0;
    { server::VelkorServer made(s, {}); }
    if (!set_immutable(db, true)) GTEST_SKIP() << "chattr +i is not allowed here";
    try {
        server::VelkorServer refused(s, {});
        ADD_FAILURE() << "started on a read-only database";
    } catch (const server::DatabaseUnavailable &error) {
        EXPECT_NE(std::string(error.what()).find("read-only"), std::string::npos) << error.what();
    }
    set_immutable(db, false);

    // Read-only while running: refused, then written once it is writable again.
    server::VelkorServer running(s, {});
    running.bind();
    std::thread serving([&] { running.listen(); });
    while (!running.running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const std::string url = running.base_url();
    ASSERT_EQ(registered(url, "first").first, 200);
    // The file and its log; not the shared-memory index, which SQLite has mapped.
    for (const char *suffix : {"", "-wal"}) set_immutable(db + suffix, true);
    EXPECT_EQ(registered(url, "locked").first, 503);
    for (const char *suffix : {"", "-wal"}) set_immutable(db + suffix, false);
    int status = 0;
    for (int i = 0; i < 20 && status != 200; ++i) status = registered(url, "after" + std::to_string(i)).first;
    EXPECT_EQ(status, 200);
    EXPECT_EQ(logged_in(url, "first"), 200);
    running.stop();
    serving.join();
}

}  // namespace velkor::test
