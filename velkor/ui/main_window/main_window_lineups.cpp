// Lineups into the pick area: a chosen comp, a lineup code, and the saved lineups.
#include "velkor/ui/main_window/main_window.h"

#include <algorithm>

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>

#include "velkor/core/data/lineup_code.h"
#include "velkor/core/base/user_error.h"
#include "velkor/ui/widgets/name_input_dialog.h"

namespace velkor {

namespace {

// Pasted text longer than this holds no lineup code worth searching on the interface thread (a
// chat message with a code is a few hundred characters).
constexpr qsizetype MAX_PASTED_TEXT = 64 * 1024;

// A message box whose text is shown as typed: lineup names and system messages are not markup.
QMessageBox::StandardButton plain_box(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                      const QString &text, QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    // The answers in words of the question rather than Qt's "Yes" and "No".
    if (QAbstractButton *yes = box.button(QMessageBox::Yes)) yes->setText(QStringLiteral("确定"));
    if (QAbstractButton *no = box.button(QMessageBox::No)) no->setText(QStringLiteral("取消"));
    if (QAbstractButton *ok = box.button(QMessageBox::Ok)) ok->setText(QStringLiteral("确定"));
    return QMessageBox::StandardButton(box.exec());
}

}  // namespace

void MainWindow::_apply_saved_lineup(const QString &name) {
    const auto found = std::find_if(saved_lineups.begin(), saved_lineups.end(),
                                    [&](const SavedLineup &lineup) { return lineup.name == name; });
    if (found == saved_lineups.end()) return;
    current_saved = *found;
    _set_social_actions_visible(false);
    _remember(settings.with_last_choice({QStringLiteral("saved"), name}));

    current_comp.reset();
    if (current_saved->source_comp_id) {
        const long long id = *current_saved->source_comp_id;
        const auto comp = std::find_if(comps.begin(), comps.end(), [&](const Comp &c) { return c.id == id; });
        if (comp != comps.end()) {
            current_comp = *comp;
            _load_comp_detail(id);
        }
    }
    comp_filter->set_title(_saved_lineup_display_name(current_saved->name));

    targets_.set_saved(*current_saved, *api->units());
    _targets_changed();
    _clear_ocr_status();
    _schedule_adjust();
}

void MainWindow::_import_comp(long long comp_id) {
    const auto comp = std::find_if(comps.begin(), comps.end(), [&](const Comp &c) { return c.id == comp_id; });
    if (comp == comps.end()) return;
    targets_.set_comp(*comp);
    _targets_changed();
    _clear_ocr_status();
}

void MainWindow::_import_lineup_code() {
    QString text = lineup_code ? lineup_code->text().trimmed() : QString();
    if (text.isEmpty()) text = QGuiApplication::clipboard()->text().trimmed();
    if (text.size() > MAX_PASTED_TEXT) {
        _set_ocr_status(QStringLiteral("暂不支持这个阵容码格式"), StatusKind::Busy);
        return;
    }
    _import_lineup_code_text(text);
}

void MainWindow::_import_lineup_code_text(const QString &text) {
    if (text.isEmpty()) {
        _set_ocr_status(QStringLiteral("请先粘贴阵容码"), StatusKind::Busy);
        return;
    }
    const auto units = api->units();
    if (!units || units->empty()) {
        _set_ocr_status(QStringLiteral("阵容数据还没加载完成"), StatusKind::Busy);
        return;
    }

    // A published comp with the same code brings its items and star levels along.
    const auto [comp, matches] = _comp_from_lineup_code(text);
    if (comp) {
        const QString title = comp->title;
        _import_comp(comp->id);
        const QString suffix = matches > 1 ? QStringLiteral("（同码多阵容，按当前列表导入）") : QString();
        _set_ocr_status(QStringLiteral("已导入：") + title + suffix, StatusKind::Ready);
        return;
    }

    QStringList keys;
    try {
        keys = decode_lineup_code(text);
    } catch (const LineupCodeError &error) {
        _set_ocr_status(error.text(), StatusKind::Busy);
        return;
    }
    QStringList distinct;
    QStringList available;
    for (const QString &key : keys) {
        if (distinct.contains(key)) continue;
        distinct.append(key);
        if (units->contains(key)) available.append(key);
    }
    if (available.isEmpty()) {
        _set_ocr_status(QStringLiteral("当前赛季数据里找不到这些英雄"), StatusKind::Busy);
        return;
    }
    _import_hero_keys(keys, QStringLiteral("阵容码"));
    const qsizetype skipped = distinct.size() - available.size();
    if (skipped > 0)
        _set_ocr_status(QStringLiteral("已导入 %1 个英雄，跳过 %2 个").arg(available.size()).arg(skipped),
                        StatusKind::Ready);
    else
        _set_ocr_status(QStringLiteral("已导入阵容码：%1 个英雄").arg(available.size()), StatusKind::Ready);
}

std::pair<const Comp *, int> MainWindow::_comp_from_lineup_code(const QString &text) const {
    const QString code = normalize_lineup_code(text);
    if (code.isEmpty()) return {nullptr, 0};
    std::vector<const Comp *> matches;
    for (const Comp &comp : comps)
        if (!comp.jcc_code.isEmpty() && normalize_lineup_code(comp.jcc_code) == code) matches.push_back(&comp);
    if (matches.empty()) return {nullptr, 0};
    const int count = int(matches.size());
    if (current_comp)
        for (const Comp *match : matches)
            if (match->id == current_comp->id) return {match, count};
    return {matches.front(), count};
}

void MainWindow::_import_hero_keys(const QStringList &keys, const QString &label, const ItemsByKey &items_by_key) {
    Q_UNUSED(label);  // names where the import came from; shown nowhere
    targets_.set_keys(keys, *api->units(), current_saved.has_value());
    targets_.fill_missing_items(items_by_key);
    _targets_changed();
    _clear_ocr_status();
}

void MainWindow::_save_current_lineup() {
    if (targets_.empty()) {
        _set_ocr_status(QStringLiteral("拿牌区为空，无法保存"), StatusKind::Busy);
        return;
    }
    QString default_name = QStringLiteral("我的阵容");
    if (current_saved)
        default_name = current_saved->name;
    else if (current_comp)
        default_name = current_comp->title + QStringLiteral("·改");

    NameInputDialog dialog(this, QStringLiteral("保存阵容"), QStringLiteral("阵容名称："), default_name);
    if (dialog.exec() != QDialog::Accepted) return;
    const QString name = dialog.text().trimmed();
    if (name.isEmpty()) {
        _set_ocr_status(QStringLiteral("阵容名称不能为空"), StatusKind::Busy);
        return;
    }

    SavedLineup lineup;
    lineup.name = name;
    if (current_comp) lineup.source_comp_id = current_comp->id;
    // Heroes of a published comp are stored without items: items are edited on a saved lineup.
    lineup.heroes = targets_.rows(current_saved.has_value());

    // A lineup saved under an existing name replaces it and moves to the end.
    std::vector<SavedLineup> updated;
    for (const SavedLineup &other : saved_lineups)
        if (other.name != name) updated.push_back(other);
    updated.push_back(std::move(lineup));
    if (!_write_saved_lineups(updated, QStringLiteral("保存阵容失败"))) return;
    saved_lineups = std::move(updated);

    _rebuild_comp_filter(QVariantList{QStringLiteral("saved"), name});
    _apply_selected_comp();
}

void MainWindow::_delete_current_saved() {
    if (!current_saved) return;
    const QString name = current_saved->name;
    const auto answer =
        plain_box(this, QMessageBox::Question, QStringLiteral("删除阵容"),
                  QStringLiteral("确定删除「") + name + QStringLiteral("」？"), QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes) return;

    std::vector<SavedLineup> updated;
    for (const SavedLineup &other : saved_lineups)
        if (other.name != name) updated.push_back(other);
    if (!_write_saved_lineups(updated, QStringLiteral("删除阵容失败"))) return;
    saved_lineups = std::move(updated);

    current_saved.reset();
    _rebuild_comp_filter();
    _apply_selected_comp();
}

void MainWindow::_persist_current_saved_lineup() {
    if (!current_saved) return;
    SavedLineup lineup;
    lineup.name = current_saved->name;
    lineup.source_comp_id = current_saved->source_comp_id;
    lineup.heroes = targets_.rows(true);

    std::vector<SavedLineup> updated = saved_lineups;
    const auto same = std::find_if(updated.begin(), updated.end(),
                                   [&](const SavedLineup &other) { return other.name == lineup.name; });
    if (same != updated.end())
        *same = lineup;
    else
        updated.push_back(lineup);
    if (!_write_saved_lineups(updated, QStringLiteral("保存阵容失败"))) return;
    saved_lineups = std::move(updated);
    current_saved = std::move(lineup);
}

bool MainWindow::_write_saved_lineups(const std::vector<SavedLineup> &lineups, const QString &failure_title) {
    // The list in memory changes only after the file has been replaced, so a failed write leaves
    // the file, the list and the selector telling the same story.
    try {
        lineup_store.save(lineups);
        return true;
    } catch (const std::exception &error) {
        plain_box(this, QMessageBox::Critical, failure_title, error_text(error), QMessageBox::Ok);
        return false;
    }
}

}  // namespace velkor
