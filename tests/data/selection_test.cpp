/*
 * Checks Selection, which holds the listed comps, the current comp and the current saved lineup,
 * and keeps saved lineups in a SavedLineupStore file. set_comps supplies the comps, and
 * choose_comp ends any saved-lineup choice. choose_saved sets the current comp to the lineup's
 * source comp, or to none. Each lineup write reaches the file before the in-memory list changes,
 * so a failed write throws UserError and leaves everything as it was. Each test creates a
 * TempDataDir before any Selection, because the default store keeps saved_lineups.json in that
 * folder.
 */
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "velkor/core/base/user_error.h"
#include "velkor/core/data/selection.h"

using namespace velkor;

namespace {

// The title is built from the id; the code is empty unless given.
Comp comp(long long id, const QString &code = {}) {
    Comp c;
    c.id = id;
    c.title = QStringLiteral("阵容") + QString::number(id);
    c.jcc_code = code;
    return c;
}

// Three comps; 2 and 3 share a code, 1 has its own.
std::vector<Comp> sample_comps() { return {comp(1, "CODE-A"), comp(2, "CODE-B"), comp(3, "CODE-B")}; }

QStringList names(const Selection &selection) {
    QStringList listed;
    for (const SavedLineup &lineup : selection.saved_lineups()) listed << lineup.name;
    return listed;
}

std::optional<long long> current_id(const Selection &selection) {
    // The current comp's id, or nullopt when none is current, so it compares directly with the
    // case tables.
    return selection.current_comp() ? std::optional(selection.current_comp()->id) : std::nullopt;
}

}  // namespace

TEST(Selection, ChooseCompFallsBackToTheFirst) {
    struct Case {
        std::optional<long long> asked;
        std::optional<long long> chosen;
    };
    // 99 is not listed and nullopt asks for nothing, so both fall back to comp 1, the first
    // listed.
    const Case cases[] = {{2, 2}, {3, 3}, {99, 1}, {std::nullopt, 1}};
    test::TempDataDir dir;
    for (const Case &c : cases) {
        Selection selection;
        selection.set_comps(sample_comps());
        const Comp *chosen = selection.choose_comp(c.asked);
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen->id, *c.chosen);
        EXPECT_EQ(current_id(selection), c.chosen);
        // Choosing a comp always leaves no saved lineup current.
        EXPECT_FALSE(selection.current_saved());
    }
    Selection empty;
    // With no comps nothing can be chosen, not even a fallback.
    EXPECT_EQ(empty.choose_comp(1), nullptr);
    EXPECT_FALSE(empty.current_comp());
}

TEST(Selection, ChooseSavedShowsItsSourceCompWhenListed) {
    struct Case {
        QString name;
        bool found;
        std::optional<long long> comp;
    };
    const Case cases[] = {
        {"带来源", true, 2},
        {"来源已下架", true, std::nullopt},
        {"无来源", true, std::nullopt},
        {"没有这个", false, 3},  // nothing changes
    };
    test::TempDataDir dir;
    // Source 42 is not among the sample comp ids, so that lineup's source is no longer listed.
    SavedLineupStore().save({{"带来源", 2, {}}, {"来源已下架", 42, {}}, {"无来源", std::nullopt, {}}});
    for (const Case &c : cases) {
        Selection selection;
        selection.set_comps(sample_comps());
        // Comp 3 is current first, so the unknown name is seen to leave it unchanged.
        selection.choose_comp(3);
        EXPECT_EQ(selection.choose_saved(c.name), c.found) << c.name.toStdString();
        // A lineup whose source is not listed, or that has none, leaves no current comp rather
        // than falling back to the first.
        EXPECT_EQ(current_id(selection), c.comp) << c.name.toStdString();
        EXPECT_EQ(selection.current_saved().has_value(), c.found);
        if (c.found) {
            EXPECT_EQ(selection.current_saved()->name, c.name);
        }
        // Choosing a comp again ends the saved lineup's choice.
        selection.choose_comp(1);
        EXPECT_FALSE(selection.current_saved());
    }
}

TEST(Selection, CompForCodePrefersTheCurrentComp) {
    struct Case {
        std::optional<long long> current;
        QString text;
        std::optional<long long> found;
        int matches;
    };
    // Worked cases: with comp 3 current, CODE-B matches comps 2 and 3 and the current one wins;
    // with comp 1 current it yields the first match, 2; the code is found inside surrounding text
    // and spaces.
    const Case cases[] = {
        {std::nullopt, "CODE-A", 1, 1},  {std::nullopt, "CODE-B", 2, 2}, {3, "CODE-B", 3, 2},
        {1, "【阵容码】 CODE-B ", 2, 2}, {1, "CODE-C", std::nullopt, 0}, {1, "", std::nullopt, 0},
    };
    test::TempDataDir dir;
    for (const Case &c : cases) {
        Selection selection;
        selection.set_comps(sample_comps());
        if (c.current) selection.choose_comp(c.current);
        // Returns the comp found, or null, and the number of comps that share the code.
        const auto [found, matches] = selection.comp_for_code(c.text);
        EXPECT_EQ(found ? std::optional(found->id) : std::nullopt, c.found) << c.text.toStdString();
        EXPECT_EQ(matches, c.matches) << c.text.toStdString();
    }
}

TEST(Selection, DetailReachesTheListAndTheCurrentCopy) {
    test::TempDataDir dir;
    Selection selection;
    selection.set_comps(sample_comps());
    selection.choose_comp(2);
    const auto detail = std::make_shared<const Json>(Json::object());
    // set_detail must update both the listed comp and the current comp, which is held as a
    // separate copy.
    selection.set_detail(2, detail);
    EXPECT_EQ(selection.comp_by_id(2)->detail, detail);
    EXPECT_EQ(selection.current_comp()->detail, detail);
    EXPECT_EQ(selection.comp_by_id(1)->detail, nullptr);
    selection.set_detail(2, nullptr);
    EXPECT_EQ(selection.current_comp()->detail, nullptr);
}

TEST(Selection, SavedLineupsChangeInTheFileFirst) {
    test::TempDataDir dir;
    Selection selection;
    EXPECT_TRUE(selection.saved_lineups().empty());
    selection.save_lineup({"甲", 1, {{"TFT17_Jinx", {"A"}}}});
    selection.save_lineup({"乙", std::nullopt, {}});
    // Saving under an existing name replaces that lineup and moves it to the end.
    selection.save_lineup({"甲", 2, {}});  // replaces and moves to the end
    EXPECT_EQ(names(selection), (QStringList{"乙", "甲"}));
    // After every write the file and the in-memory list must agree.
    EXPECT_EQ(SavedLineupStore().load(), selection.saved_lineups());

    ASSERT_TRUE(selection.choose_saved("甲"));
    // Only the heroes are replaced; the source comp id and the lineup's place in the list stay.
    selection.update_current_saved({{"TFT17_Zed", {"B"}}});
    EXPECT_EQ(selection.current_saved()->heroes, (std::vector<LineupHero>{{"TFT17_Zed", {"B"}}}));
    EXPECT_EQ(selection.current_saved()->source_comp_id, 2);
    EXPECT_EQ(SavedLineupStore().load(), selection.saved_lineups());
    EXPECT_EQ(names(selection), (QStringList{"乙", "甲"}));  // kept in its place

    selection.delete_lineup("乙");
    // Deleting another lineup keeps the current choice; deleting the current one ends it.
    EXPECT_TRUE(selection.current_saved());  // another lineup
    selection.delete_lineup("甲");
    EXPECT_FALSE(selection.current_saved());
    EXPECT_TRUE(SavedLineupStore().load().empty());

    // Another writer: read again on request.
    SavedLineupStore().save({{"外来", std::nullopt, {}}});
    // A write by another store is not seen until reload_saved reads the file again.
    EXPECT_TRUE(names(selection).isEmpty());
    selection.reload_saved();
    EXPECT_EQ(names(selection), QStringList{"外来"});
}

TEST(Selection, AFailedWriteChangesNothing) {
    test::TempDataDir dir;
    Selection selection;
    selection.save_lineup({"甲", std::nullopt, {}});
    ASSERT_TRUE(selection.choose_saved("甲"));
    // A folder where the temporary file would go makes every write fail.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("saved_lineups.json.tmp")));
    // If the folder name can still be opened as a file, writes are not blocked on this platform
    // and the test is skipped.
    if (QFile(dir.file("saved_lineups.json.tmp")).open(QIODevice::WriteOnly)) GTEST_SKIP() << "cannot block writes";
    EXPECT_THROW(selection.save_lineup({"乙", std::nullopt, {}}), UserError);
    EXPECT_THROW(selection.delete_lineup("甲"), UserError);
    EXPECT_THROW(selection.update_current_saved({{"TFT17_Zed", {}}}), UserError);
    // After all three failed writes the names, the current choice and its empty heroes are
    // unchanged.
    EXPECT_EQ(names(selection), QStringList{"甲"});
    EXPECT_TRUE(selection.current_saved());
    EXPECT_TRUE(selection.current_saved()->heroes.empty());
}

TEST(Selection, RenameKeepsPlaceHeroesAndTheCurrentChoice) {
    struct Case {
        QString from, to;
        QStringList listed;  // names afterwards, in order
    };
    // Renaming to a name taken by another lineup, to an empty name, or from a name that does not
    // exist changes nothing.
    const Case cases[] = {
        {"乙", "新名", {"甲", "新名", "丙"}},
        {"乙", "丙", {"甲", "乙", "丙"}},  // taken by another lineup: nothing changes
        {"乙", "", {"甲", "乙", "丙"}},
        {"没有", "丁", {"甲", "乙", "丙"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.to.toStdString());
        // Each case has its own folder, so each starts from the same three lineups in the file.
        test::TempDataDir dir;
        SavedLineupStore().save(
            {{"甲", std::nullopt, {}}, {"乙", 2, {{"TFT17_Zed", {"TFT_Item_Deathblade"}}}}, {"丙", std::nullopt, {}}});
        Selection selection;
        selection.set_comps(sample_comps());
        ASSERT_TRUE(selection.choose_saved("乙"));
        selection.rename_lineup(c.from, c.to);
        EXPECT_EQ(names(selection), c.listed);
        // A fresh Selection reads only the file, so this checks what was written.
        EXPECT_EQ(names(Selection()), c.listed);  // the file says the same
        // Place 1 holds the chosen lineup whether or not it was renamed, so its name there is the
        // current one.
        const QString now = c.listed[1];
        ASSERT_TRUE(selection.current_saved());
        EXPECT_EQ(selection.current_saved()->name, now);
        EXPECT_EQ(selection.saved_lineups()[1].heroes.size(), size_t(1));
        EXPECT_EQ(selection.saved_lineups()[1].source_comp_id, std::optional<long long>(2));
    }
}
