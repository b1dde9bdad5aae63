#include <optional>
#include <string>
#include <variant>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "velkor/core/base/json_io.h"
#include "velkor/core/base/settings.h"
#include "velkor/core/base/user_error.h"

using namespace velkor;
using velkor::test::read_test_file;
using velkor::test::TempDataDir;
using velkor::test::write_test_file;

namespace {

// One normaliser case: the raw JSON value (absent when `json` is empty) and the expected result,
// with the field's usual default as fallback.
struct NormaliserCase {
    const char *field;
    const char *json;  // "" = key missing
    std::variant<const char *, double, int> expected;
};

const NormaliserCase NORMALISER_CASES[] = {
    {"auto_pick_hotkey", R"("q")", "Q"},
    {"auto_pick_hotkey", R"("  7 ")", "7"},
    {"auto_pick_hotkey", R"("ab")", "X"},
    {"auto_pick_hotkey", R"("é")", "X"},
    {"auto_pick_hotkey", R"("中")", "X"},
    {"auto_pick_hotkey", R"(";")", "X"},
    {"auto_pick_hotkey", R"("")", "X"},
    {"auto_pick_hotkey", R"("   ")", "X"},
    {"auto_pick_hotkey", "5", "5"},
    {"auto_pick_hotkey", "0", "X"},
    {"auto_pick_hotkey", "false", "X"},
    {"auto_pick_hotkey", "true", "X"},
    {"auto_pick_hotkey", "null", "X"},
    {"auto_pick_hotkey", "", "X"},
    {"ui_scale", "1.23456", 1.23},
    {"ui_scale", "1.005", 1.0},  // 1.005 is stored just below the half
    {"ui_scale", "0.5", 1.0},
    {"ui_scale", "2.5", 1.0},
    {"ui_scale", "0.75", 0.75},
    {"ui_scale", "2.0", 2.0},
    {"ui_scale", "2", 2.0},
    {"ui_scale", R"(" 1.5 ")", 1.5},
    {"ui_scale", R"("big")", 1.0},
    {"ui_scale", R"("nan")", 1.0},
    {"ui_scale", "null", 1.0},
    {"ui_scale", "", 1.0},
    {"window_width", "760", 760},
    {"window_width", R"("760")", 760},
    {"window_width", R"(" 560 ")", 560},
    {"window_width", "760.9", 760},
    {"window_width", "700", 640},
    {"window_width", R"("760.0")", 640},
    {"window_width", "null", 640},
    {"window_width", "[760]", 640},
    {"window_width", "", 640},
    {"window_opacity", "5", 20},
    {"window_opacity", "150", 100},
    {"window_opacity", R"("55")", 55},
    {"window_opacity", "55.9", 55},
    {"window_opacity", "-3", 20},
    {"window_opacity", R"("half")", 100},
    {"window_opacity", "null", 100},
    {"window_opacity", "", 100},
};

std::string describe(const NormaliserCase &c) {
    return std::string(c.field) + " = " + (*c.json ? c.json : "(missing)");
}

}  // namespace

TEST(Settings, NormalisersFollowTheirRules) {
    for (const NormaliserCase &c : NORMALISER_CASES) {
        std::optional<Json> value;
        if (*c.json) value = Json::parse(c.json);
        const Json *raw = value ? &*value : nullptr;
        // The normaliser alone and through from_mapping must agree.
        Json mapping = Json::object();
        if (value) mapping[c.field] = *value;
        const AppSettings s = AppSettings::from_mapping(mapping);
        const std::string field = c.field;
        if (field == "auto_pick_hotkey") {
            EXPECT_EQ(normalize_shortcut(raw, "X"), std::get<const char *>(c.expected)) << describe(c);
            EXPECT_EQ(s.auto_pick_hotkey(), std::get<const char *>(c.expected)) << describe(c);
        } else if (field == "ui_scale") {
            EXPECT_DOUBLE_EQ(normalize_scale(raw), std::get<double>(c.expected)) << describe(c);
            EXPECT_DOUBLE_EQ(s.ui_scale(), std::get<double>(c.expected)) << describe(c);
        } else if (field == "window_width") {
            EXPECT_EQ(normalize_window_width(raw), std::get<int>(c.expected)) << describe(c);
            EXPECT_EQ(s.window_width(), std::get<int>(c.expected)) << describe(c);
        } else {
            EXPECT_EQ(normalize_opacity(raw), std::get<int>(c.expected)) << describe(c);
            EXPECT_EQ(s.window_opacity(), std::get<int>(c.expected)) << describe(c);
        }
    }
}

TEST(Settings, MissingFileGivesDefaults) {
    TempDataDir dir;
    const AppSettings s = SettingsStore().load();
    EXPECT_EQ(s, AppSettings::defaults());
    EXPECT_EQ(s.auto_pick_hotkey(), "X");
    EXPECT_DOUBLE_EQ(s.ui_scale(), 1.0);
    EXPECT_EQ(s.window_width(), 640);
    EXPECT_EQ(s.window_opacity(), 100);
    EXPECT_EQ(SettingsStore().path(), dir.file("settings.json"));
}

TEST(Settings, SaveWritesKeysInFieldOrderAndLoadsBack) {
    TempDataDir dir;
    SettingsStore store;
    store.save(AppSettings::defaults());
    EXPECT_EQ(read_test_file(store.path()),
              "{\n"
              "  \"auto_pick_hotkey\": \"X\",\n"
              "  \"ui_scale\": 1.0,\n"
              "  \"window_width\": 640,\n"
              "  \"window_opacity\": 100\n"
              "}");
    const AppSettings changed = AppSettings::defaults()
                                    .with_auto_pick_hotkey("F")
                                    .with_ui_scale(1.25)
                                    .with_window_width(760)
                                    .with_window_opacity(55);
    store.save(changed);
    EXPECT_EQ(store.load(), changed);
    EXPECT_FALSE(QFile::exists(store.path() + ".tmp"));
    EXPECT_EQ(AppSettings::defaults().window_width(), 640);  // copies leave the original alone
}

TEST(Settings, PositionAndLastChoiceAreRememberedBesideTheFourKeys) {
    TempDataDir dir;
    SettingsStore store;
    const AppSettings remembered =
        AppSettings::defaults().with_window_position({-300, 40}).with_last_choice({"saved", "冲分阵容"});
    store.save(remembered);
    EXPECT_EQ(store.load(), remembered);
    const Json written = parse_json(read_test_file(store.path())).value();
    EXPECT_EQ(written["window_position"], Json({{"x", -300}, {"y", 40}}));
    EXPECT_EQ(written["last_choice"], Json({{"kind", "saved"}, {"value", "冲分阵容"}}));

    // A file of an older version has neither; bad values are dropped one by one.
    write_test_file(store.path(), R"({"window_width": 760})");
    EXPECT_FALSE(store.load().window_position());
    EXPECT_FALSE(store.load().last_choice());
    EXPECT_EQ(store.load().window_width(), 760);
    write_test_file(store.path(),
                    R"({"window_position": {"x": "12", "y": 900000}, "last_choice": {"kind": "comp", "value": 7}})");
    EXPECT_FALSE(store.load().window_position());
    ASSERT_TRUE(store.load().last_choice());
    EXPECT_EQ(store.load().last_choice()->value, "7");
    for (const char *bad :
         {R"({"last_choice": {"kind": "other", "value": "7"}})", R"({"last_choice": {"kind": "comp"}})",
          R"({"last_choice": "comp", "window_position": [1, 2]})"}) {
        write_test_file(store.path(), bad);
        EXPECT_FALSE(store.load().last_choice()) << bad;
        EXPECT_FALSE(store.load().window_position()) << bad;
    }
}

TEST(Settings, DamagedFilesGiveDefaults) {
    TempDataDir dir;
    SettingsStore store;
    for (const QByteArray &bytes :
         {QByteArray("[1, 2]"), QByteArray("{\"window_width\": 760"), QByteArray("\"760\""),
          QByteArray("{\"auto_pick_hotkey\": \"\xff\xfe\", \"window_width\": 760}"), QByteArray("")}) {
        write_test_file(store.path(), bytes);
        EXPECT_EQ(store.load(), AppSettings::defaults()) << bytes.toStdString();
    }
    // A folder in place of the file cannot be read.
    QFile::remove(store.path());
    QDir().mkpath(store.path());
    EXPECT_EQ(store.load(), AppSettings::defaults());
}

TEST(Settings, UnknownKeysIgnoredAndBadValuesFallBackOneByOne) {
    TempDataDir dir;
    SettingsStore store;
    write_test_file(store.path(),
                    R"({"theme": "dark", "window_width": "760", "window_opacity": "x", "auto_pick_hotkey": "g"})");
    const AppSettings s = store.load();
    EXPECT_EQ(s, AppSettings("G", 1.0, 760, 100));
}

TEST(Settings, FailedSaveKeepsTheOldFileAndReportsTheSystemError) {
    TempDataDir dir;
    SettingsStore store(dir.file("nested/settings.json"));
    store.save(AppSettings::defaults().with_window_width(560));  // creates the missing folder
    const QByteArray before = read_test_file(store.path());
    ASSERT_FALSE(before.isEmpty());
    // A folder where the temporary file must go makes the write fail before the rename.
    ASSERT_TRUE(QDir().mkpath(store.path() + ".tmp"));
    try {
        store.save(AppSettings::defaults());
        FAIL() << "save should have failed";
    } catch (const UserError &error) {
        EXPECT_TRUE(error.text().contains("settings.json.tmp")) << error.text().toStdString();
    }
    EXPECT_EQ(read_test_file(store.path()), before);
    EXPECT_EQ(store.load().window_width(), 560);
}
