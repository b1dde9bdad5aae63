// Lineups into the pick area: a chosen comp, a lineup code, and the saved lineups.
#include "velkor/ui/main_window/main_window.h"
#include "velkor/ui/main_window/bot_panel.h"

#include <functional>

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
    if (!selection_.choose_saved(name)) return;
    _set_social_actions_visible(false);
    _remember(settings_.with_last_choice({QStringLiteral("saved"), name}));
    if (selection_.current_comp()) _load_comp_detail(selection_.current_comp()->id);
    ui_.comp_filter->set_title(CompSelector::_saved_lineup_display_name(selection_.current_saved()->name));

    targets_.set_saved(*selection_.current_saved(), *api_->units());
    _targets_changed();
    _clear_ocr_status();
    _schedule_adjust();
}

void MainWindow::_import_comp(long long comp_id) {
    const Comp *comp = selection_.comp_by_id(comp_id);
    if (!comp) return;
    targets_.set_comp(*comp);
    _targets_changed();
    _clear_ocr_status();
}

void MainWindow::_import_lineup_code() {
    QString text = ui_.bot_panel->lineup_code() ? ui_.bot_panel->lineup_code()->text().trimmed() : QString();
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
    const auto units = api_->units();
    if (!units || units->empty()) {
        _set_ocr_status(QStringLiteral("阵容数据还没加载完成"), StatusKind::Busy);
        return;
    }

    // A published comp with the same code brings its items and star levels along.
    const auto [comp, matches] = selection_.comp_for_code(text);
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

void MainWindow::_import_hero_keys(const QStringList &keys, const QString &label, const ItemsByKey &items_by_key) {
    Q_UNUSED(label);  // names where the import came from; shown nowhere
    targets_.set_keys(keys, *api_->units(), selection_.current_saved().has_value());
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
    if (selection_.current_saved())
        default_name = selection_.current_saved()->name;
    else if (selection_.current_comp())
        default_name = selection_.current_comp()->title + QStringLiteral("·改");

    NameInputDialog dialog(this, QStringLiteral("保存阵容"), QStringLiteral("阵容名称："), default_name);
    if (dialog.exec() != QDialog::Accepted) return;
    const QString name = dialog.text().trimmed();
    if (name.isEmpty()) {
        _set_ocr_status(QStringLiteral("阵容名称不能为空"), StatusKind::Busy);
        return;
    }

    SavedLineup lineup;
    lineup.name = name;
    if (selection_.current_comp()) lineup.source_comp_id = selection_.current_comp()->id;
    // Heroes of a published comp are stored without items: items are edited on a saved lineup.
    lineup.heroes = targets_.rows(selection_.current_saved().has_value());

    if (!_write_saved_lineups([&] { selection_.save_lineup(std::move(lineup)); }, QStringLiteral("保存阵容失败")))
        return;

    _rebuild_comp_filter(CompSelector::entry(CompSelector::KIND_SAVED, name));
    _apply_selected_comp();
}

void MainWindow::_delete_current_saved() {
    if (!selection_.current_saved()) return;
    const QString name = selection_.current_saved()->name;
    const auto answer =
        plain_box(this, QMessageBox::Question, QStringLiteral("删除阵容"),
                  QStringLiteral("确定删除「") + name + QStringLiteral("」？"), QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes) return;

    if (!_write_saved_lineups([&] { selection_.delete_lineup(name); }, QStringLiteral("删除阵容失败"))) return;
    _rebuild_comp_filter();
    _apply_selected_comp();
}

void MainWindow::_rename_current_saved() {
    if (!selection_.current_saved()) return;
    const QString old_name = selection_.current_saved()->name;
    NameInputDialog dialog(this, QStringLiteral("重命名阵容"), QStringLiteral("新名称："), old_name);
    if (dialog.exec() != QDialog::Accepted) return;
    const QString name = dialog.text().trimmed();
    if (name.isEmpty()) {
        _set_ocr_status(QStringLiteral("阵容名称不能为空"), StatusKind::Busy);
        return;
    }
    if (name == old_name) return;
    if (selection_.has_saved(name)) {
        _set_ocr_status(QStringLiteral("已有同名阵容：") + name, StatusKind::Busy);
        return;
    }
    if (!_write_saved_lineups([&] { selection_.rename_lineup(old_name, name); }, QStringLiteral("重命名阵容失败")))
        return;
    _rebuild_comp_filter(CompSelector::entry(CompSelector::KIND_SAVED, name));
    _apply_selected_comp();
}

void MainWindow::_persist_current_saved_lineup() {
    if (!selection_.current_saved()) return;
    _write_saved_lineups([&] { selection_.update_current_saved(targets_.rows(true)); }, QStringLiteral("保存阵容失败"));
}

bool MainWindow::_write_saved_lineups(const std::function<void()> &change, const QString &failure_title) {
    // The selection changes only after the file has been replaced, so a failed write leaves the
    // file, the list and the selector telling the same story.
    try {
        change();
        return true;
    } catch (const std::exception &error) {
        plain_box(this, QMessageBox::Critical, failure_title, error_text(error), QMessageBox::Ok);
        return false;
    }
}

}  // namespace velkor
