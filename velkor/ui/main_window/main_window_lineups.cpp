// Lineups into the pick area: a chosen comp, a lineup code, and the saved lineups.
#include "velkor/ui/main_window/main_window.h"
#include "velkor/ui/main_window/bot_panel.h"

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
    // The box lives on the stack, and exec blocks until the user answers. The result is the
    // standard button that closed the box.
    QMessageBox box(icon, title, text, buttons, parent);
    // Without this, Qt guesses the text format and could render a name that looks like tags as
    // rich text.
    box.setTextFormat(Qt::PlainText);
    // The answers in words of the question rather than Qt's "Yes" and "No".
    if (QAbstractButton *yes = box.button(QMessageBox::Yes)) yes->setText(QStringLiteral("确定"));
    if (QAbstractButton *no = box.button(QMessageBox::No)) no->setText(QStringLiteral("取消"));
    if (QAbstractButton *ok = box.button(QMessageBox::Ok)) ok->setText(QStringLiteral("确定"));
    // exec returns the clicked standard button as an int, which is cast back here.
    return QMessageBox::StandardButton(box.exec());
}

}  // namespace

// Does nothing when picks_ refuses the name. Otherwise the social buttons give way to delete and
// rename, and the choice is remembered as a ("saved", name) pair. The source comp's detail is
// loaded if the lineup has one, and the filter title shows the lineup's display name.
void MainWindow::_apply_saved_lineup(const QString &name) {
    // The lineup's heroes become the targets with the choice.
    if (!picks_->choose_saved(name)) return;
    _set_social_actions_visible(false);
    _remember(settings_.with_last_choice({QStringLiteral("saved"), name}));
    if (selection().current_comp()) _load_comp_detail(selection().current_comp()->id);
    ui_.comp_filter->set_title(CompSelector::_saved_lineup_display_name(selection().current_saved()->name));
    _clear_ocr_status();
    _schedule_adjust();
}

// If show_comp fails, the status line is left as it was.
void MainWindow::_import_comp(long long comp_id) {
    if (!picks_->show_comp(comp_id)) return;
    _clear_ocr_status();
}

// The code field wins; the clipboard is read only when the field is missing or blank. Both sources
// are trimmed.
void MainWindow::_import_lineup_code() {
    QString text = ui_.bot_panel->lineup_code() ? ui_.bot_panel->lineup_code()->text().trimmed() : QString();
    if (text.isEmpty()) text = QGuiApplication::clipboard()->text().trimmed();
    // 64 × 1024 = 65536 characters. Anything longer is refused with the unsupported-format message
    // before any matching or decoding.
    if (text.size() > MAX_PASTED_TEXT) {
        _set_ocr_status(QStringLiteral("暂不支持这个阵容码格式"), StatusKind::Busy);
        return;
    }
    _import_lineup_code_text(text);
}

// Checks run in this order: empty text, unit data not yet loaded, a published comp with this code,
// then plain decoding into hero keys.
void MainWindow::_import_lineup_code_text(const QString &text) {
    if (text.isEmpty()) {
        _set_ocr_status(QStringLiteral("请先粘贴阵容码"), StatusKind::Busy);
        return;
    }
    const auto units = api()->units();
    if (!units || units->empty()) {
        _set_ocr_status(QStringLiteral("阵容数据还没加载完成"), StatusKind::Busy);
        return;
    }

    // A published comp with the same code brings its items and star levels along.
    const auto [comp, matches] = selection().comp_for_code(text);
    if (comp) {
        const QString title = comp->title;
        _import_comp(comp->id);
        const QString suffix = matches > 1 ? QStringLiteral("（同码多阵容，按当前列表导入）") : QString();
        _set_ocr_status(QStringLiteral("已导入：") + title + suffix, StatusKind::Ready);
        return;
    }

    QStringList keys;
    try {
        // A malformed code throws LineupCodeError, and its text becomes the status.
        keys = decode_lineup_code(text);
    } catch (const LineupCodeError &error) {
        _set_ocr_status(error.text(), StatusKind::Busy);
        return;
    }
    // distinct keeps each key's first occurrence, and available keeps the keys the unit table
    // knows. For example, A, A, B, X with X unknown gives distinct A, B, X and available A, B, so
    // 2 are imported and 1 is skipped.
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
    // The full key list, duplicates and unknown keys included, goes to the import. The counts in
    // the status come from the deduplicated lists.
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
    picks_->import_keys(keys, items_by_key);
    _clear_ocr_status();
}

// The default name is the saved lineup's own name, else the comp title with "·改", else a generic
// name.
void MainWindow::_save_current_lineup() {
    if (targets().empty()) {
        _set_ocr_status(QStringLiteral("拿牌区为空，无法保存"), StatusKind::Busy);
        return;
    }
    QString default_name = QStringLiteral("我的阵容");
    if (selection().current_saved())
        default_name = selection().current_saved()->name;
    else if (selection().current_comp())
        default_name = selection().current_comp()->title + QStringLiteral("·改");

    NameInputDialog dialog(this, QStringLiteral("保存阵容"), QStringLiteral("阵容名称："), default_name);
    if (dialog.exec() != QDialog::Accepted) return;
    const QString name = dialog.text().trimmed();
    if (name.isEmpty()) {
        _set_ocr_status(QStringLiteral("阵容名称不能为空"), StatusKind::Busy);
        return;
    }
    // The outcome arrives later through lineup_saved or lineup_failed, both connected in
    // _connect_pick_area.
    picks_->save_lineup(name);
}

void MainWindow::_delete_current_saved() {
    if (!selection().current_saved()) return;
    const QString name = selection().current_saved()->name;
    const auto answer =
        plain_box(this, QMessageBox::Question, QStringLiteral("删除阵容"),
                  QStringLiteral("确定删除「") + name + QStringLiteral("」？"), QMessageBox::Yes | QMessageBox::No);
    // Any answer but Yes, including closing the box, keeps the lineup.
    if (answer != QMessageBox::Yes) return;
    picks_->delete_lineup(name);
}

void MainWindow::_rename_current_saved() {
    if (!selection().current_saved()) return;
    const QString old_name = selection().current_saved()->name;
    NameInputDialog dialog(this, QStringLiteral("重命名阵容"), QStringLiteral("新名称："), old_name);
    if (dialog.exec() != QDialog::Accepted) return;
    const QString name = dialog.text().trimmed();
    if (name.isEmpty()) {
        _set_ocr_status(QStringLiteral("阵容名称不能为空"), StatusKind::Busy);
        return;
    }
    // Keeping the same name is a no-op. A name already used by another lineup is refused here,
    // before picks_ is asked.
    if (name == old_name) return;
    if (selection().has_saved(name)) {
        _set_ocr_status(QStringLiteral("已有同名阵容：") + name, StatusKind::Busy);
        return;
    }
    picks_->rename_lineup(old_name, name);
}

// Writes the shown saved lineup back, for example after its items change. Its answer comes back as
// LineupWrite::Update.
void MainWindow::_persist_current_saved_lineup() { picks_->update_current_saved(); }

// Save and Rename rebuild the comp filter with the written lineup's entry selected, and Delete
// rebuilds it with no entry named. After a rebuild, the selected entry is applied. Update returns
// first, so the shown lineup is not reloaded.
void MainWindow::_lineup_saved(LineupWrite write, const QString &name) {
    switch (write) {
        case LineupWrite::Save:
        case LineupWrite::Rename: _rebuild_comp_filter(CompSelector::entry(CompSelector::KIND_SAVED, name)); break;
        case LineupWrite::Delete: _rebuild_comp_filter(); break;
        case LineupWrite::Update: return;  // the shown lineup is the one written
    }
    _apply_selected_comp();
}

// Save and Update share the save title; only Delete and Rename get their own.
void MainWindow::_lineup_failed(LineupWrite write, const QString &message) {
    QString title = QStringLiteral("保存阵容失败");
    if (write == LineupWrite::Delete) title = QStringLiteral("删除阵容失败");
    if (write == LineupWrite::Rename) title = QStringLiteral("重命名阵容失败");
    plain_box(this, QMessageBox::Critical, title, message, QMessageBox::Ok);
}

}  // namespace velkor
