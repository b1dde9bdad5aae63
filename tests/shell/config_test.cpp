/*
 * Checks how the app configuration is derived from environment variables, and checks the JSON and
 * file helpers used alongside it. EnvGuard records each variable's prior state the first time a
 * test touches it and puts it back when the scope ends, so tests can set and unset variables
 * freely. compute_config() is called again after every change because it reads the environment at
 * call time. The JSON tests cover lenient field reading, writers that keep key order, atomic
 * replacement, inclusive size limits and owner-only permissions.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "velkor/core/base/config.h"
#include "velkor/core/base/json_io.h"
#include "velkor/core/base/user_error.h"

using namespace velkor;

namespace {

// Sets environment variables for one scope and restores them afterwards.
class EnvGuard {
public:
    // Records the prior state before changing it, so the destructor can undo this change.
    void set(const char *name, const QByteArray &value) {
        remember(name);
        qputenv(name, value);
    }
    void unset(const char *name) {
        remember(name);
        qunsetenv(name);
    }
    // Each touched name appears once, so each variable is restored exactly once, to its state from
    // before the guard's scope.
    ~EnvGuard() {
        for (auto &[name, value] : saved_) {
            if (value)
                qputenv(name.c_str(), *value);
            else
                qunsetenv(name.c_str());
        }
    }

private:
    void remember(const char *name) {
        // Only the first recorded state counts. A variable set twice in one scope returns to its
        // original value, not to the intermediate one.
        for (auto &s : saved_)
            if (s.first == name) return;
        // nullopt marks a variable that was unset, which is different from one set to an empty
        // value. The destructor relies on this to choose between unsetting and putting back.
        saved_.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<QByteArray>>> saved_;
};

}  // namespace

TEST(Config, ServiceAddressesLoseTrailingSlashes) {
    EnvGuard env;
    env.set("VELKOR_DATA_API_URL", "http://data.example//");
    env.set("VELKOR_APP_API_URL", "http://127.0.0.1:9/");
    AppConfig c = compute_config();
    EXPECT_EQ(c.api_base, "http://data.example");
    EXPECT_EQ(c.app_api_base, "http://127.0.0.1:9");
    // A variable set to an empty value is not the same as an unset one: it yields an empty address
    // rather than the built-in default.
    env.set("VELKOR_DATA_API_URL", "");
    EXPECT_EQ(compute_config().api_base, "");
    env.unset("VELKOR_DATA_API_URL");
    env.unset("VELKOR_APP_API_URL");
    c = compute_config();
    // One local service serves both.
    EXPECT_EQ(c.api_base, "http://127.0.0.1:8790");
    EXPECT_EQ(c.app_api_base, "http://127.0.0.1:8790");
}

// A shared service takes both addresses, except one a variable fixed; no shared address gives
// the built-in local one back.
TEST(Config, ChosenServiceFollowsUnlessAVariableFixedIt) {
    EnvGuard env;
    env.unset("VELKOR_APP_API_URL");
    env.set("VELKOR_DATA_API_URL", "http://data.example");
    // The data address fixed by a variable is kept. The app address takes the shared service, with
    // its trailing slash trimmed.
    AppConfig shared = config_for_service(compute_config(), "https://velkor.example/");
    EXPECT_EQ(shared.app_api_base, "https://velkor.example");
    EXPECT_EQ(shared.api_base, "http://data.example");
    env.unset("VELKOR_DATA_API_URL");
    // With no data variable set, the shared service fills the data address as well.
    shared = config_for_service(compute_config(), "https://velkor.example");
    EXPECT_EQ(shared.api_base, "https://velkor.example");
    // An empty service argument gives the built-in local address back for both fields, even
    // starting from a config that already used a shared service.
    EXPECT_EQ(config_for_service(shared, {}).app_api_base, "http://127.0.0.1:8790");
    EXPECT_EQ(config_for_service(shared, {}).api_base, "http://127.0.0.1:8790");
}

TEST(Config, AssetMirrorOnlyFromAWebAddress) {
    EnvGuard env;
    struct Case {
        const char *value;
        const char *expected;
    };
    // Spaces and trailing slashes are trimmed. A file: scheme or a bare host name without a scheme
    // yields an empty mirror.
    for (const Case &c : {Case{"http://127.0.0.1:8790/sample-assets/", "http://127.0.0.1:8790/sample-assets"},
                          Case{" https://mirror.example ", "https://mirror.example"}, Case{"", ""},
                          Case{"file:///etc", ""}, Case{"mirror.example", ""}}) {
        env.set("VELKOR_ASSET_BASE_URL", c.value);
        EXPECT_EQ(compute_config().asset_base, c.expected) << c.value;
    }
    // An unset variable gives no mirror.
    env.unset("VELKOR_ASSET_BASE_URL");
    EXPECT_EQ(compute_config().asset_base, "");
}

TEST(Config, DataFolderFromEnvironmentWithTilde) {
    EnvGuard env;
    // A leading "~" expands to the home folder. The settings file and the region config path are
    // both derived under the data folder.
    env.set("VELKOR_APP_DATA_DIR", "~/velkor-test-data");
    AppConfig c = compute_config();
    EXPECT_EQ(c.app_data_dir, QDir::homePath() + "/velkor-test-data");
    EXPECT_EQ(c.settings_path, QDir::homePath() + "/velkor-test-data/settings.json");
    EXPECT_EQ(c.region_config_path, QDir::homePath() + "/velkor-test-data/data/cache/region_config.json");

    // An empty data-dir variable falls back to $XDG_DATA_HOME/Velkor, or to ~/.local/share/Velkor
    // when XDG_DATA_HOME is unset.
    env.set("VELKOR_APP_DATA_DIR", "");
    env.unset("XDG_DATA_HOME");
    EXPECT_EQ(compute_config().app_data_dir, QDir::homePath() + "/.local/share/Velkor");
    env.set("XDG_DATA_HOME", "/tmp/xdg");
    EXPECT_EQ(compute_config().app_data_dir, "/tmp/xdg/Velkor");
}

TEST(Config, LocalAnalysisOnlyForExistingRegularFile) {
    test::TempDataDir dir;
    EnvGuard env;
    env.set("VELKOR_LOCAL_ANALYSIS", dir.path().toUtf8());
    // A directory is rejected, and so is a path that does not exist. Only an existing regular file
    // sets the path.
    EXPECT_FALSE(compute_config().local_analysis_path);
    env.set("VELKOR_LOCAL_ANALYSIS", dir.file("missing.json").toUtf8());
    EXPECT_FALSE(compute_config().local_analysis_path);
    test::write_test_file(dir.file("analysis.json"), "{}");
    env.set("VELKOR_LOCAL_ANALYSIS", dir.file("analysis.json").toUtf8());
    EXPECT_EQ(compute_config().local_analysis_path.value_or(""), dir.file("analysis.json"));
}

// Constructing a TempDataDir alone is expected to leave all four cache subfolders in place.
TEST(Config, CreatesDataFolders) {
    test::TempDataDir dir;
    for (const char *sub : {"data/cache/api", "data/cache/raw", "data/cache/processed", "data/cache/images"})
        EXPECT_TRUE(QFileInfo(dir.file(sub)).isDir()) << sub;
}

TEST(JsonIo, TolerantReading) {
    Json doc = Json::parse(R"({"n": 5, "r": 7.9, "t": " 12 ", "z": 0, "f": false, "e": "", "s": "x", "b": true})");
    EXPECT_EQ(json_int(doc, "n"), 5);
    // Numbers are truncated toward zero (7.9 becomes 7), and numeric strings are trimmed before
    // parsing (" 12 " becomes 12).
    EXPECT_EQ(json_int(doc, "r"), 7);
    EXPECT_EQ(json_int(doc, "t"), 12);
    EXPECT_EQ(json_int(doc, "missing", 3), 3);
    // Zero and false both read as empty text, while the number 5 reads as "5".
    EXPECT_EQ(json_text(doc, "z"), "");
    EXPECT_EQ(json_text(doc, "f"), "");
    EXPECT_EQ(json_text(doc, "n"), "5");
    EXPECT_EQ(json_text(doc, "s"), "x");
    EXPECT_TRUE(json_bool(doc, "b"));
    // An empty string counts as false.
    EXPECT_FALSE(json_bool(doc, "e"));
}

TEST(JsonIo, WritersKeepOrderAndUnicode) {
    Json doc = Json::object();
    doc["b"] = "阿卡丽";
    doc["a"] = 1;
    // Keys stay in insertion order ("b" before "a") and non-ASCII text is written unescaped. The
    // pretty form indents by two spaces, and the line form separates entries with ", ".
    EXPECT_EQ(dump_json_pretty(doc), QByteArray("{\n  \"b\": \"阿卡丽\",\n  \"a\": 1\n}"));
    EXPECT_EQ(dump_json_line(doc), QByteArray("{\"b\": \"阿卡丽\", \"a\": 1}"));
}

TEST(JsonIo, AtomicWriteReplacesAndLeavesNoTemporary) {
    test::TempDataDir dir;
    QString path = dir.file("sub/file.json");
    // The second write replaces the first, and the default temporary name, path plus ".tmp", is
    // gone afterwards.
    write_file_atomic(path, "one");
    write_file_atomic(path, "two");
    EXPECT_EQ(test::read_test_file(path), "two");
    EXPECT_FALSE(QFileInfo::exists(path + ".tmp"));

    // A replace that fails (a folder stands at the target) throws and leaves no temporary file;
    // the temporary name can be chosen.
    const QString folder = dir.file("sub/folder.json");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The third argument names the temporary file. Because a folder already stands at the target,
    // the replace fails with UserError, the temporary file is removed and the folder survives.
    EXPECT_THROW(write_file_atomic(folder, "three", dir.file("sub/folder.tmp")), UserError);
    EXPECT_FALSE(QFileInfo::exists(dir.file("sub/folder.tmp")));
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST(JsonIo, OwnFileLimitsAreOneAndSixtyFourMegabytesInclusive) {
    test::TempDataDir dir;
    struct Case {
        qint64 limit, size;
        bool read;
    };
    // Each limit is inclusive. For example, 1 << 20 = 1048576 bytes is read, while 1048577 bytes
    // gives no value; the same holds at 64 << 20 = 67108864.
    const Case cases[] = {{SMALL_FILE_LIMIT, 1 << 20, true},
                          {SMALL_FILE_LIMIT, (1 << 20) + 1, false},
                          {LARGE_FILE_LIMIT, 64 << 20, true},
                          {LARGE_FILE_LIMIT, (64 << 20) + 1, false}};
    for (const Case &c : cases) {
        QFile file(dir.file("sized.bin"));  // sparse: only the size is written
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Resizing extends the file with zero bytes.
        ASSERT_TRUE(file.resize(c.size));
        file.close();
        const std::optional<QByteArray> bytes = read_file(file.fileName(), c.limit);
        EXPECT_EQ(bytes.has_value(), c.read) << c.size;
        if (bytes) {
            // A successful read returns the whole file.
            EXPECT_EQ(bytes->size(), c.size);
        }
    }
}

TEST(JsonIo, PrivateFileIsOwnerOnly) {
    test::TempDataDir dir;
    QString path = dir.file("secret.json");
    // The third argument asks for a private file.
    write_file_in_place(path, "x", true);
    auto perms = QFileInfo(path).permissions();
    EXPECT_TRUE(perms & QFileDevice::ReadOwner);
    EXPECT_FALSE(perms &
                 (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther));
}
