// Lineup codes, saved lineups and their file, in the main window against the local service.
#include <unistd.h>

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "velkor/ui/main_window/bot_panel.h"
#include "velkor/core/data/lineup_code.h"
#include "velkor/ui/pick/hero_item_dialog.h"
#include "velkor/ui/widgets/name_input_dialog.h"
#include "window_fixture.h"
#include "support/main_window_peer.h"

using namespace velkor;
using velkor::test::when_modal;

namespace {

// Tests the main window against the fixture's local service and temporary data folder. Modal
// dialogs block the click that opens them, so each helper registers its answer with `when_modal`
// before the triggering call.
class LineupsWindowTest : public test::WindowFixture {
protected:
    // Answers the next naming dialog with `name`, or cancels it when `name` is empty.
    static void answer_name(const QString &name, QString *shown_default = nullptr) {
        // Captures by value because the callback runs later, after `answer_name` has returned.
        when_modal<NameInputDialog>([name, shown_default](NameInputDialog *dialog) {
            // The default is read before `setText` overwrites it.
            if (shown_default) *shown_default = dialog->edit()->text();
            // An empty name means cancel. A name made only of spaces is still accepted and reaches
            // the window's own check.
            if (name.isEmpty()) {
                dialog->reject();
                return;
            }
            dialog->edit()->setText(name);
            dialog->accept();
        });
    }
    // Closes the next message box with `button` and records its title and text; `then` runs once
    // it is closed (to answer a box that follows).
    static void answer_box(QMessageBox::StandardButton button, QString *title = nullptr, QString *text = nullptr,
                           std::function<void()> then = {}) {
        // The pointers and `then` are copied. What the pointers point to must outlive the box,
        // which holds for the test's locals.
        when_modal<QMessageBox>([=](QMessageBox *box) {
            if (title) *title = box->windowTitle();
            if (text) *text = box->text();
            box->done(button);
            // `then` runs after `done`, so a handler it registers catches a box that opens once
            // this one has closed, such as the failure box after a delete confirmation.
            if (then) then();
        });
    }
    // Saves the pick area under `name`: the answer is registered first, then the save button is
    // clicked, then pending work is allowed to finish.
    void save_as(const QString &name) {
        answer_name(name);
        window->widgets().bot_panel->save_button()->click();
        settle();
    }
    // Names in the order the window's selection lists them.
    QStringList saved_names() const {
        QStringList names;
        for (const SavedLineup &lineup : window->selection().saved_lineups()) names.append(lineup.name);
        return names;
    }
    // The texts shown in the selector's saved-lineup group, which can differ from the stored
    // names.
    QStringList saved_group_texts() const {
        QStringList texts;
        for (int row : window->widgets().comp_filter->group_rows(QStringLiteral("我的阵容")))
            texts.append(window->widgets().comp_filter->itemText(row));
        return texts;
    }
    // The store's file inside the fixture's temporary folder.
    QString lineups_path() const { return dir->file(QStringLiteral("saved_lineups.json")); }
};

TEST_F(LineupsWindowTest, CodeOfAPublishedCompAppliesThatComp) {
    MainWindow &w = open_loaded();
    ASSERT_GE(w.selection().comps().size(), 3u);
    const Comp &chosen = comp_at(2);
    ASSERT_FALSE(chosen.jcc_code.isEmpty());
    const long long shown_id = w.selection().current_comp()->id;

    // The prefix and the space inserted after 20 characters must not stop the code from being
    // read. Upper-casing the first 20 characters makes the text differ from the stored code.
    w.widgets().bot_panel->lineup_code()->setText(QStringLiteral("【阵容码】") + chosen.jcc_code.toUpper().left(20) +
                                                  QStringLiteral(" ") + chosen.jcc_code.mid(20));
    w.widgets().bot_panel->import_code()->click();
    // Upper-case digits do not equal the comp's code: the code is decoded instead.
    EXPECT_TRUE(status().startsWith(QStringLiteral("已导入阵容码："))) << status().toStdString();

    // The exact code after the prefix and a space matches the comp itself, so the status names the
    // comp's title.
    w.widgets().bot_panel->lineup_code()->setText(QStringLiteral("【阵容码】 ") + chosen.jcc_code);
    QTest::keyClick(w.widgets().bot_panel->lineup_code(), Qt::Key_Return);
    EXPECT_EQ(status(), QStringLiteral("已导入：") + chosen.title);
    EXPECT_EQ(status_kind(), QStringLiteral("ready"));
    // At most ten heroes are applied, each with at most its first three items.
    ASSERT_EQ(target_keys().size(), qsizetype(std::min<size_t>(10, chosen.heroes.size())));
    for (size_t i = 0; i < size_t(target_keys().size()); ++i) {
        EXPECT_EQ(w.targets()[i]->key, chosen.heroes[i].key);
        EXPECT_EQ(w.targets()[i]->equips, chosen.heroes[i].equips.mid(0, 3));
    }
    // Only the pick area changed, and the field keeps its text.
    EXPECT_EQ(w.selection().current_comp()->id, shown_id);
    EXPECT_EQ(w.widgets().bot_panel->lineup_code()->text(), QStringLiteral("【阵容码】 ") + chosen.jcc_code);
}

TEST_F(LineupsWindowTest, SharedCodePrefersTheCurrentComp) {
    MainWindow &w = open_loaded();
    ASSERT_GE(w.selection().comps().size(), 3u);
    std::vector<Comp> comps = w.selection().comps();
    // Comps 0 and 2 now share one code.
    comps[2].jcc_code = comps[0].jcc_code;
    w.picks().set_comps(comps);
    struct Case {
        size_t shown;
        size_t imported;
    };
    // When comp 2 is shown, it has the code and wins. When comp 1 is shown, it lacks the code, so
    // the first comp with the code in list order, comp 0, is used. Both statuses carry the
    // same-code note.
    for (const Case &c : {Case{2, 2}, Case{1, 0}}) {
        w.widgets().comp_filter->setCurrentIndex(
            selector_row(QStringLiteral("comp"), qlonglong(w.selection().comps()[c.shown].id)));
        settle();
        ASSERT_EQ(w.selection().current_comp()->id, w.selection().comps()[c.shown].id);
        // The peer calls the window's import directly, skipping the text field.
        peer(w).import_lineup_code_text(w.selection().comps()[0].jcc_code);
        EXPECT_EQ(status(), QStringLiteral("已导入：") + w.selection().comps()[c.imported].title +
                                QStringLiteral("（同码多阵容，按当前列表导入）"));
        EXPECT_EQ(target_keys().front(), w.selection().comps()[c.imported].heroes.front().key);
    }
}

TEST_F(LineupsWindowTest, EmptyFieldTakesTheClipboard) {
    MainWindow &w = open_loaded();
    const QString code = encode_set17_team_planner_code({"TFT17_Jhin", "TFT17_Jinx", "TFT17_Zed"});
    w.widgets().bot_panel->lineup_code()->clear();
    // The code sits among other words and spaces and is still found.
    QGuiApplication::clipboard()->setText(QStringLiteral("  来抄作业 ") + code + QStringLiteral(" 谢谢  "));
    w.widgets().bot_panel->import_code()->click();
    EXPECT_EQ(status(), QStringLiteral("已导入阵容码：3 个英雄"));
    EXPECT_EQ(target_keys(), (QStringList{"TFT17_Jhin", "TFT17_Jinx", "TFT17_Zed"}));
    for (const auto &hero : w.targets()) {
        if (hero) {
            EXPECT_TRUE(hero->equips.isEmpty());
        }
    }
    // Text taken from the clipboard is not copied into the field.
    EXPECT_TRUE(w.widgets().bot_panel->lineup_code()->text().isEmpty());

    // A clipboard holding only spaces counts as empty.
    QGuiApplication::clipboard()->setText(QStringLiteral("   "));
    w.widgets().bot_panel->import_code()->click();
    EXPECT_EQ(status(), QStringLiteral("请先粘贴阵容码"));
    EXPECT_EQ(status_kind(), QStringLiteral("busy"));

    // A huge paste is not searched; the pick area stays as it was.
    const QStringList before = target_keys();
    // 204800 characters of 'x' come before a valid code. The paste is refused as a whole, so even
    // that valid code is not found.
    QGuiApplication::clipboard()->setText(QString(200 * 1024, QLatin1Char('x')) + code);
    w.widgets().bot_panel->import_code()->click();
    EXPECT_EQ(status(), QStringLiteral("暂不支持这个阵容码格式"));
    EXPECT_EQ(target_keys(), before);
}

TEST_F(LineupsWindowTest, ThePickAreaIsCopiedAsACodeThatReadsBackTheSame) {
    MainWindow &w = open_loaded();
    const QStringList keys{"TFT17_Jhin", "TFT17_Jinx", "TFT17_Zed"};
    w.widgets().bot_panel->lineup_code()->setText(encode_set17_team_planner_code(keys));
    w.widgets().bot_panel->import_code()->click();
    ASSERT_EQ(target_keys(), keys);
    // Clearing first ensures the clipboard text checked below comes from this copy.
    QGuiApplication::clipboard()->clear();
    w.widgets().bot_panel->copy_code_action()->trigger();
    EXPECT_EQ(status(), QStringLiteral("阵容码已复制"));
    EXPECT_EQ(decode_lineup_code(QGuiApplication::clipboard()->text()), keys);

    // With the pick area cleared there is nothing to copy, and a status says so.
    w.widgets().bot_panel->clear_button()->click();
    w.widgets().bot_panel->copy_code_action()->trigger();
    EXPECT_EQ(status(), QStringLiteral("请先设置拿牌英雄"));
}

// Every refused text leaves the pick area as it was and sets a busy status.
TEST_F(LineupsWindowTest, CodeRefusals) {
    MainWindow &w = open_loaded();
    struct Case {
        QString text, status;
    };
    const QString no_heroes = QStringLiteral("02") + QString(30, QLatin1Char('0')) + QStringLiteral("TFTSet17");
    for (const Case &c : {Case{QStringLiteral("hello"), QStringLiteral("暂不支持这个阵容码格式")},
                          Case{no_heroes, QStringLiteral("阵容码里没有可导入的英雄")},
                          Case{QStringLiteral("02028") + QString(27, QLatin1Char('0')) + QStringLiteral("TFTSet17"),
                               QStringLiteral("无法识别英雄编码：028")}}) {
        const QStringList before = target_keys();
        peer(w).import_lineup_code_text(c.text);
        EXPECT_EQ(status(), c.status) << c.text.toStdString();
        EXPECT_EQ(status_kind(), QStringLiteral("busy"));
        EXPECT_EQ(target_keys(), before);
    }
}

TEST_F(LineupsWindowTest, CodeBeforeTheDataHasLoaded) {
    // Points the data service at an address from which no comps arrive, as the assertion below
    // requires.
    qputenv("VELKOR_DATA_API_URL", "http://127.0.0.1:9");
    // The fixture's folder goes first, so the configuration it restores is not the one in force.
    dir.reset();
    // A fresh folder is made after the variable is set.
    dir = std::make_unique<test::TempDataDir>();
    MainWindow &w = open();
    settle();
    ASSERT_TRUE(w.selection().comps().empty());
    peer(w).import_lineup_code_text(encode_set17_team_planner_code({"TFT17_Jhin"}));
    EXPECT_EQ(status(), QStringLiteral("阵容数据还没加载完成"));
}

// A service whose static definitions lack two heroes the codes can name.
class PartialSetTest : public test::WindowFixture {
protected:
    // Builds the window over documents whose set 17 champion list lacks Jhin and Akali.
    PartialSetTest() : WindowFixture(without_heroes({"TFT17_Jhin", "TFT17_Akali"})) {}

    // Keeps each champion whose apiName is not in `keys`, then rebuilds the service documents from
    // the edited static document.
    static server::DataDocuments without_heroes(const QStringList &keys) {
        test::PublishedSample sample = test::publish_sample();
        Json &champions = sample.static_document["sets"]["17"]["champions"];
        Json kept = Json::array();
        for (const Json &champion : champions)
            if (!keys.contains(json_text(champion, "apiName"))) kept.push_back(champion);
        champions = std::move(kept);
        return server::DataDocuments::from_json(sample.meta, sample.static_document, sample.comps);
    }
};

TEST_F(PartialSetTest, UnknownHeroesAreSkippedAndCounted) {
    MainWindow &w = open_loaded();
    peer(w).import_lineup_code_text(
        encode_set17_team_planner_code({"TFT17_Jhin", "TFT17_Zed", "TFT17_Akali", "TFT17_Jinx"}));
    // The two known heroes are applied in code order, and the status counts the skipped ones.
    EXPECT_EQ(status(), QStringLiteral("已导入 2 个英雄，跳过 2 个"));
    EXPECT_EQ(status_kind(), QStringLiteral("ready"));
    EXPECT_EQ(target_keys(), (QStringList{"TFT17_Zed", "TFT17_Jinx"}));

    // When every hero is unknown, nothing is applied, the status is busy, and the earlier pick
    // area stays.
    peer(w).import_lineup_code_text(encode_set17_team_planner_code({"TFT17_Jhin", "TFT17_Akali"}));
    EXPECT_EQ(status(), QStringLiteral("当前赛季数据里找不到这些英雄"));
    EXPECT_EQ(status_kind(), QStringLiteral("busy"));
    EXPECT_EQ(target_keys(), (QStringList{"TFT17_Zed", "TFT17_Jinx"}));
}

TEST_F(LineupsWindowTest, SavingFromACompStoresHeroesWithoutItemsUnderTheDefaultName) {
    MainWindow &w = open_loaded();
    const Comp comp = *w.selection().current_comp();
    QString shown_default;
    // The spaces around the name are trimmed before saving, as the listed name shows.
    answer_name(QStringLiteral("  冲分阵容  "), &shown_default);
    w.widgets().bot_panel->save_button()->click();
    settle();
    // The naming dialog is offered the comp title plus a suffix.
    EXPECT_EQ(shown_default, comp.title + QStringLiteral("·改"));
    ASSERT_EQ(saved_names(), QStringList{"冲分阵容"});
    const SavedLineup &saved = w.selection().saved_lineups().front();
    EXPECT_EQ(saved.source_comp_id, comp.id);
    ASSERT_EQ(saved.heroes.size(), std::min<size_t>(10, comp.heroes.size()));
    // A comp's items are not carried into the saved lineup.
    for (const LineupHero &row : saved.heroes) EXPECT_TRUE(row.items.isEmpty());
    // The file read back by a new store equals the window's list.
    EXPECT_EQ(SavedLineupStore().load(), w.selection().saved_lineups());

    // The new lineup is current: listed, shown in the selector, delete shown, social hidden.
    ASSERT_TRUE(w.selection().current_saved().has_value());
    EXPECT_EQ(w.selection().current_saved()->name, "冲分阵容");
    EXPECT_EQ(saved_group_texts(), QStringList{"冲分阵容"});
    EXPECT_EQ(w.widgets().comp_filter->title(), "冲分阵容");
    EXPECT_TRUE(w.widgets().bot_panel->delete_lineup_button()->isVisible());
    EXPECT_FALSE(w.widgets().like_button->isVisible());
    EXPECT_FALSE(w.widgets().variants_button->isVisible());
    EXPECT_FALSE(w.widgets().comment_button->isVisible());
    EXPECT_EQ(w.selection().current_comp()->id, comp.id);  // its source comp gives the carry mark
}

TEST_F(LineupsWindowTest, SaveRefusals) {
    MainWindow &w = open_loaded();
    // A name made only of spaces is refused with a status. A cancel is silent. Neither one creates
    // the file.
    answer_name(QStringLiteral("   "));
    w.widgets().bot_panel->save_button()->click();
    EXPECT_EQ(status(), QStringLiteral("阵容名称不能为空"));
    answer_name(QString());  // cancelled
    w.widgets().bot_panel->save_button()->click();
    EXPECT_TRUE(w.selection().saved_lineups().empty());
    EXPECT_FALSE(QFile::exists(lineups_path()));

    // With the pick area cleared, the window refuses before asking for a name, so no answer is
    // registered.
    w.widgets().bot_panel->clear_button()->click();
    w.widgets().bot_panel->save_button()->click();  // no dialog opens
    EXPECT_EQ(status(), QStringLiteral("拿牌区为空，无法保存"));
    EXPECT_FALSE(QFile::exists(lineups_path()));
}

TEST_F(LineupsWindowTest, SavingUnderAnExistingNameReplacesItAndMovesItToTheEnd) {
    MainWindow &w = open_loaded();
    save_as(QStringLiteral("甲"));
    w.widgets().comp_filter->setCurrentIndex(selector_row(QStringLiteral("comp"), qlonglong(comp_at(1).id)));
    settle();
    save_as(QStringLiteral("乙"));
    EXPECT_EQ(saved_names(), (QStringList{"甲", "乙"}));

    w.widgets().comp_filter->setCurrentIndex(selector_row(QStringLiteral("comp"), qlonglong(comp_at(2).id)));
    settle();
    save_as(QStringLiteral("甲"));
    // Saving again as 甲 from comp 2 drops the old 甲 and appends the new one, with comp 2 as its
    // source.
    EXPECT_EQ(saved_names(), (QStringList{"乙", "甲"}));
    EXPECT_EQ(saved_group_texts(), (QStringList{"乙", "甲"}));
    EXPECT_EQ(w.selection().saved_lineups().back().source_comp_id, comp_at(2).id);
    EXPECT_EQ(SavedLineupStore().load(), w.selection().saved_lineups());
}

TEST_F(LineupsWindowTest, ItemEditsRewriteTheFileAtOnceAndSurviveARestart) {
    MainWindow &w = open_loaded();
    // Refused on a published comp.
    peer(w).target_items_requested(0);
    EXPECT_EQ(status(), QStringLiteral("请先保存到我的阵容后再修改装备"));

    save_as(QStringLiteral("装备阵容"));
    const QString hero = w.targets()[1]->key;
    // Two toggles and done set the hero's items. The file is rewritten right away, with no further
    // save.
    when_modal<HeroItemDialog>([](HeroItemDialog *dialog) {
        dialog->toggle(QStringLiteral("TFT_Item_Deathblade"));
        dialog->toggle(QStringLiteral("TFT_Item_RedBuff"));
        dialog->done_button()->click();
    });
    peer(w).target_items_requested(1);
    EXPECT_EQ(w.targets()[1]->equips, (QStringList{"TFT_Item_Deathblade", "TFT_Item_RedBuff"}));
    std::vector<SavedLineup> stored = SavedLineupStore().load();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].heroes[1].key, hero);
    EXPECT_EQ(stored[0].heroes[1].items, (QStringList{"TFT_Item_Deathblade", "TFT_Item_RedBuff"}));
    EXPECT_EQ(stored, w.selection().saved_lineups());
    EXPECT_EQ(*w.selection().current_saved(), stored[0]);

    // Escape changes nothing and writes nothing.
    const QByteArray before = test::read_test_file(lineups_path());
    // A toggle followed by a reject must leave the file byte for byte the same.
    when_modal<HeroItemDialog>([](HeroItemDialog *dialog) {
        dialog->toggle(QStringLiteral("TFT_Item_Quicksilver"));
        dialog->reject();
    });
    peer(w).target_items_requested(1);
    EXPECT_EQ(test::read_test_file(lineups_path()), before);

    // After a restart the lineup is listed and applies with its items.
    window.reset();
    MainWindow &again = open_loaded();
    // Looks up the selector row of the saved lineup by its name.
    const int row = selector_row(QStringLiteral("saved"), QStringLiteral("装备阵容"));
    ASSERT_GE(row, 0);
    again.widgets().comp_filter->setCurrentIndex(row);
    settle();
    ASSERT_TRUE(again.selection().current_saved().has_value());
    EXPECT_EQ(again.targets()[1]->key, hero);
    EXPECT_EQ(again.targets()[1]->equips, (QStringList{"TFT_Item_Deathblade", "TFT_Item_RedBuff"}));
}

TEST_F(LineupsWindowTest, DeletingTheCurrentLineupAppliesTheFirstComp) {
    MainWindow &w = open_loaded();
    save_as(QStringLiteral("甲"));
    save_as(QStringLiteral("乙"));
    ASSERT_EQ(w.selection().current_saved()->name, "乙");

    QString title, text, answers;
    // Records the confirmation's title, text and button texts, then answers No, so nothing is
    // deleted.
    when_modal<QMessageBox>([&](QMessageBox *box) {
        title = box->windowTitle();
        text = box->text();
        answers = box->button(QMessageBox::Yes)->text() + u'/' + box->button(QMessageBox::No)->text();
        box->done(QMessageBox::No);
    });
    w.widgets().bot_panel->delete_lineup_button()->click();
    EXPECT_EQ(title, QStringLiteral("删除阵容"));
    EXPECT_EQ(text, QStringLiteral("确定删除「乙」？"));
    EXPECT_EQ(answers, QStringLiteral("确定/取消"));
    EXPECT_EQ(saved_names(), (QStringList{"甲", "乙"}));

    // This time the answer is Yes. The current lineup goes, and the first published comp is
    // applied with its social buttons.
    answer_box(QMessageBox::Yes);
    w.widgets().bot_panel->delete_lineup_button()->click();
    settle();
    EXPECT_EQ(saved_names(), QStringList{"甲"});
    EXPECT_EQ(SavedLineupStore().load(), w.selection().saved_lineups());
    EXPECT_FALSE(w.selection().current_saved().has_value());
    ASSERT_TRUE(w.selection().current_comp().has_value());
    EXPECT_EQ(w.selection().current_comp()->id, comp_at(0).id);
    EXPECT_EQ(w.widgets().comp_filter->title(), comp_at(0).title);
    EXPECT_EQ(target_keys().front(), comp_at(0).heroes.front().key);
    EXPECT_FALSE(w.widgets().bot_panel->delete_lineup_button()->isVisible());
    EXPECT_TRUE(w.widgets().like_button->isVisible());
}

TEST_F(LineupsWindowTest, StoredLineupsAreListedByDisplayNameAndWithoutTheirSourceComp) {
    // The first name has a prefix that is hidden in the selector. The second is that prefix alone,
    // which stays as written. The third has a source id no comp has and one unknown hero.
    SavedLineupStore().save({{"已保存：周末", std::nullopt, {{"TFT17_Jhin", {}}}},
                             {"已保存：", std::nullopt, {{"TFT17_Jinx", {}}}},
                             {"孤儿", 999999, {{"TFT17_NoSuchHero", {}}, {"TFT17_Zed", {"TFT_Item_Deathblade"}}}}});
    MainWindow &w = open_loaded();
    EXPECT_EQ(saved_group_texts(), (QStringList{"周末", "已保存：", "孤儿"}));

    w.widgets().comp_filter->setCurrentIndex(selector_row(QStringLiteral("saved"), QStringLiteral("孤儿")));
    settle();
    // No comp is current, because no comp has the stored source id.
    EXPECT_FALSE(w.selection().current_comp().has_value());
    EXPECT_EQ(target_keys(), QStringList{"TFT17_Zed"});  // the unknown hero is skipped
    EXPECT_EQ(w.targets()[0]->equips, QStringList{"TFT_Item_Deathblade"});
    EXPECT_FALSE(w.widgets().like_button->isVisible());
    // Social actions do nothing while a saved lineup is shown.
    peer(w).like_current_comp();
    peer(w).open_variants();
    peer(w).open_current_comments();
    // No worker was started and no status was set, so each social action returned early.
    EXPECT_TRUE(w.workers().empty());
    EXPECT_TRUE(status().isEmpty());
}

// Makes the data folder refuse new files: read-only for an ordinary user, and for root (whom
// permissions do not stop) a folder already standing where the store writes its temporary file.
class UnwritableFolder {
public:
    // As root, a folder is made at the store's temporary file name. Then write permission is
    // removed for owner and group.
    explicit UnwritableFolder(const QString &folder) : folder_(folder) {
        if (geteuid() == 0) QDir(folder).mkdir(QStringLiteral("saved_lineups.json.tmp"));
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
    }
    // Owner write is restored first, so the folder made for root can be removed. For other users
    // there is no such folder to remove.
    ~UnwritableFolder() {
        QFile::setPermissions(folder_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir(folder_).rmdir(QStringLiteral("saved_lineups.json.tmp"));
    }

private:
    QString folder_;
};

TEST_F(LineupsWindowTest, FailedWritesLoseNothing) {
    MainWindow &w = open_loaded();
    save_as(QStringLiteral("甲"));
    save_as(QStringLiteral("乙"));
    const QByteArray before = test::read_test_file(lineups_path());
    const std::vector<SavedLineup> listed = w.selection().saved_lineups();
    const SavedLineup shown = *w.selection().current_saved();
    const QStringList group = saved_group_texts();
    // Locked after two saves, so a baseline file exists to compare against.
    UnwritableFolder locked(dir->path());

    struct Case {
        const char *action, *title;
    };
    // Each failing action must show a box with its title and a non-empty text, and must change
    // neither the file, the list, the selector nor the current lineup.
    for (const Case &c :
         {Case{"save new", "保存阵容失败"}, Case{"save same", "保存阵容失败"}, Case{"item edit", "保存阵容失败"},
          Case{"rename", "重命名阵容失败"}, Case{"delete", "删除阵容失败"}}) {
        const QString action = c.action;
        QString title, text;
        if (action.startsWith("save")) {
            // "save same" reuses 甲, which would replace an existing entry.
            answer_name(action == "save new" ? QStringLiteral("丙") : QStringLiteral("甲"));
            answer_box(QMessageBox::Ok, &title, &text);
            w.widgets().bot_panel->save_button()->click();
        } else if (action == "item edit") {
            when_modal<HeroItemDialog>([](HeroItemDialog *dialog) {
                dialog->toggle(QStringLiteral("TFT_Item_Deathblade"));
                dialog->done_button()->click();
            });
            answer_box(QMessageBox::Ok, &title, &text);
            peer(w).target_items_requested(0);
        } else if (action == "rename") {
            answer_name(QStringLiteral("丁"));
            answer_box(QMessageBox::Ok, &title, &text);
            w.widgets().rename_button->click();
        } else {
            // Delete opens two boxes: the confirmation, answered Yes, and then the failure box,
            // whose handler is registered from `then`.
            answer_box(QMessageBox::Yes, nullptr, nullptr, [&] { answer_box(QMessageBox::Ok, &title, &text); });
            w.widgets().bot_panel->delete_lineup_button()->click();
        }
        // The failure box may open after the click returns, so the test waits until its title has
        // been recorded.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !title.isEmpty(); }, test::WAIT_MS)) << c.action;
        EXPECT_EQ(title, QString::fromUtf8(c.title)) << c.action;
        EXPECT_FALSE(text.isEmpty()) << c.action;
        EXPECT_EQ(test::read_test_file(lineups_path()), before) << c.action;
        EXPECT_EQ(w.selection().saved_lineups(), listed) << c.action;
        EXPECT_EQ(saved_group_texts(), group) << c.action;
        ASSERT_TRUE(w.selection().current_saved().has_value()) << c.action;
        EXPECT_EQ(*w.selection().current_saved(), shown) << c.action;
    }
}

}  // namespace

// Renaming goes through the same name checks as saving, and the lineup keeps its place in the list
// and its heroes.
TEST_F(LineupsWindowTest, RenamingTheCurrentLineupKeepsItsPlaceAndItsHeroes) {
    MainWindow &w = open_loaded();
    save_as(QStringLiteral("甲"));
    save_as(QStringLiteral("乙"));
    const std::vector<LineupHero> heroes = w.selection().current_saved()->heroes;
    EXPECT_TRUE(w.widgets().rename_button->isVisible());

    struct Case {
        QString answer;
        QString status;      // "" when nothing is said
        QStringList listed;  // afterwards
    };
    // Spaces only and an existing name are refused with a status, a cancel is silent, and " 新乙 "
    // is trimmed and renames the second entry in place.
    const Case cases[] = {
        {QStringLiteral("   "), QStringLiteral("阵容名称不能为空"), {"甲", "乙"}},
        {QStringLiteral("甲"), QStringLiteral("已有同名阵容：甲"), {"甲", "乙"}},
        {QString(), QString(), {"甲", "乙"}},  // cancelled
        {QStringLiteral(" 新乙 "), QString(), {"甲", "新乙"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        // Clears the status, so an earlier message cannot match a case that expects silence.
        peer(w).clear_ocr_status();
        QString shown_default;
        answer_name(c.answer, &shown_default);
        w.widgets().rename_button->click();
        settle();
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(saved_names(), c.listed);
    }
    EXPECT_EQ(SavedLineupStore().load(), w.selection().saved_lineups());
    ASSERT_TRUE(w.selection().current_saved());
    EXPECT_EQ(w.selection().current_saved()->name, "新乙");
    // Renaming leaves the heroes exactly as they were.
    EXPECT_EQ(w.selection().current_saved()->heroes, heroes);
    EXPECT_EQ(w.widgets().comp_filter->title(), "新乙");
    EXPECT_EQ(saved_group_texts(), (QStringList{"甲", "新乙"}));
    EXPECT_TRUE(w.widgets().rename_button->isVisible());

    // A published comp has nothing to rename.
    w.widgets().comp_filter->setCurrentIndex(selector_row(QStringLiteral("comp"), qlonglong(comp_at(0).id)));
    settle();
    EXPECT_FALSE(w.widgets().rename_button->isVisible());
}
