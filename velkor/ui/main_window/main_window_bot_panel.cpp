// The window's side of the bot control panel: what its buttons do, the status line every part of
// the window writes to, and the wiring to the shop scanner, the shop overlay and the global keys.
#include <algorithm>

#include <QAction>
#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "velkor/ui/main_window/main_window.h"
#include "velkor/ui/main_window/bot_panel.h"
#include "velkor/ui/shell/settings_dialog.h"
#include "velkor/ui/shell/title_bar.h"
#include "velkor/ui/widgets/elided_label.h"
#include "velkor/ui/widgets/notice_bubble.h"
#include "velkor/core/base/user_error.h"
#include "velkor/core/data/lineup_code.h"

namespace velkor {

void MainWindow::_build_bot_panel() {
    ui_.bot_panel = new BotPanel(_target_slot_size(), centralWidget());
    BotPanel *panel = ui_.bot_panel;
    connect(panel, &BotPanel::auto_pick_clicked, shop_.get(), &ShopController::toggle_auto_pick);
    connect(panel, &BotPanel::import_requested, this, &MainWindow::_import_lineup_code);
    connect(panel, &BotPanel::copy_code_requested, this, &MainWindow::_copy_lineup_code);
    connect(panel, &BotPanel::save_requested, this, &MainWindow::_save_current_lineup);
    connect(panel, &BotPanel::delete_requested, this, &MainWindow::_delete_current_saved);
    connect(panel, &BotPanel::clear_requested, this, &MainWindow::_clear_targets);
    connect(panel, &BotPanel::calibrate_requested, this, &MainWindow::_start_calibration);
    connect(panel, &BotPanel::auto_calibrate_requested, this, &MainWindow::_start_automatic_calibration);
    _refresh_hotkey_hint();
    _connect_pick_area();
}

// --- Status line -------------------------------------------------------------------------------

void MainWindow::_set_ocr_status(const QString &text, StatusKind kind) {
    // Confirmations of a save are never shown: the saved lineup appearing is the confirmation.
    if (text.startsWith(QStringLiteral("已保存：")) || text.startsWith(QStringLiteral("已保存:"))) {
        _clear_ocr_status();
        return;
    }
    StatusLine *line = ui_.bot_panel->status_line();
    line->show_message(text, kind);
    _show_whole_when_cut(text, kind);
}

void MainWindow::_show_whole_when_cut(const QString &text, StatusKind kind) {
    // Errors and import results that the narrow line cuts short show whole for a few seconds over
    // the pick area; the line keeps the message as before.
    if (kind != StatusKind::Busy && kind != StatusKind::Ready) return;
    // The calibration hint says this one whole already.
    if (text == ShopController::NOT_CALIBRATED && ui_.bot_panel->calibration_hint()->isVisibleTo(ui_.bot_panel)) return;
    if (ui_.bot_panel->layout()) ui_.bot_panel->layout()->activate();  // the line's width for this text
    if (ui_.bot_panel->status_line()->label()->is_elided()) ui_.bot_panel->notice()->show_notice(text, kind);
}

void MainWindow::_clear_ocr_status() { ui_.bot_panel->status_line()->clear(); }

// --- Calibration hint --------------------------------------------------------------------------

void MainWindow::_start_calibration() {
    // After the click has been handled: the calibration runs a nested event loop of its own.
    QTimer::singleShot(0, shop_.get(), &ShopController::calibrate);
}

void MainWindow::_start_automatic_calibration() {
    // As the settings dialog's calibration: a moment for the click's repaint before the capture.
    QTimer::singleShot(150, shop_.get(), &ShopController::calibrate_automatically);
}

void MainWindow::_refresh_calibration_hint() {
    const bool shown = !shop_->region_ready();
    if (ui_.bot_panel->calibration_hint()->isVisibleTo(ui_.bot_panel) == shown) return;
    ui_.bot_panel->show_calibration_hint(shown);
    _schedule_adjust();
}

// --- Shop wiring -------------------------------------------------------------------------------

void MainWindow::_setup_ocr_runtime() {
    connect(shop_.get(), &ShopController::status_requested, this, &MainWindow::_set_ocr_status);
    connect(shop_.get(), &ShopController::status_cleared, this, &MainWindow::_clear_ocr_status);
    connect(shop_.get(), &ShopController::notice_requested, this, [this](const QString &text) {
        ui_.bot_panel->status_line()->show_message(text, StatusKind::Busy, StatusLine::Persistence::Lasting);
        _show_whole_when_cut(text, StatusKind::Busy);
    });
    connect(shop_.get(), &ShopController::notice_withdrawn, this, [this](const QString &text) {
        StatusLine *line = ui_.bot_panel->status_line();
        if (line->text() == text) line->clear();
        NoticeBubble *notice = ui_.bot_panel->notice();
        if (notice->isVisible() && notice->text() == text) notice->show_notice({}, StatusKind::Idle);
    });
    connect(shop_.get(), &ShopController::state_changed, this, &MainWindow::_shop_state_changed);
    connect(shop_.get(), &ShopController::loading_changed, ui_.bot_panel->auto_pick_switch(),
            [hint = ui_.bot_panel->auto_pick_switch()](bool loading) { hint->setEnabled(!loading); });
    connect(shop_.get(), &ShopController::hero_bought, this, &MainWindow::_hero_bought);
    connect(shop_.get(), &ShopController::hero_marked, this, &MainWindow::_hero_marked);
    _refresh_calibration_hint();  // before start(), which asks for the calibration
    shop_->start();
}

void MainWindow::_copy_lineup_code() {
    const QStringList keys = targets().keys();
    if (keys.isEmpty()) {
        _set_ocr_status(ShopController::NO_TARGETS, StatusKind::Busy);
        return;
    }
    try {
        QGuiApplication::clipboard()->setText(encode_set17_team_planner_code(keys));
    } catch (const UserError &error) {
        _set_ocr_status(error.text(), StatusKind::Busy);
        return;
    }
    _set_ocr_status(QStringLiteral("阵容码已复制"), StatusKind::Ready);
}

void MainWindow::_hero_bought(const QString &hero_key) {
    const auto units = api()->units();
    const UnitInfo *unit = units ? units->find(hero_key) : nullptr;
    const QString name = unit && !unit->name.isEmpty() ? unit->name : hero_key;
    _set_ocr_status(QStringLiteral("已购买 ") + name, StatusKind::Ready);
}

void MainWindow::_hero_marked() {
    // Where no click happens nothing was bought: the notice saying so stays.
    ui_.bot_panel->status_line()->clear_passing();
}

// --- Auto-pick switch and global keys ----------------------------------------------------------

void MainWindow::_setup_global_keys() {
    const QString roll_key = QString::fromLatin1(UI.roll_key);
    QString key = settings_.auto_pick_hotkey();
    if (key.compare(roll_key, Qt::CaseInsensitive) == 0) {
        // The reroll key keeps its meaning; the file keeps the stored value until the next save.
        key = AppSettings::defaults().auto_pick_hotkey();
        settings_ = settings_.with_auto_pick_hotkey(key);
    }
    shop_->bind_keys(key);
    _refresh_hotkey_hint();
}

void MainWindow::_refresh_hotkey_hint() {
    ui_.bot_panel->show_auto_pick(settings_.auto_pick_hotkey(), shop_->auto_pick_enabled());
}

void MainWindow::_shop_state_changed(ShopState state) {
    _refresh_hotkey_hint();
    _refresh_calibration_hint();
    ui_.title_bar->set_auto_pick(state == ShopState::Picking);
}

// --- Settings ----------------------------------------------------------------------------------

void MainWindow::_open_settings() {
    enum class Action { None, Calibrate, Preview };
    Action action = Action::None;
    bool logout = false;
    std::optional<AppSettings> chosen;
    {
        SettingsDialog dialog(settings_, this, {QString::fromLatin1(UI.roll_key)});
        connect(&dialog, &SettingsDialog::opacity_changed, this, &MainWindow::_set_window_opacity);
        connect(&dialog, &SettingsDialog::calibrate_requested, this, [&action] { action = Action::Calibrate; });
        connect(&dialog, &SettingsDialog::preview_requested, this, [&action] { action = Action::Preview; });
        connect(&dialog, &SettingsDialog::logout_requested, this, [&logout] { logout = true; });
        if (dialog.exec() == QDialog::Accepted) {
            chosen = dialog.value();
            // What the window remembers is not the dialog's to change.
            if (settings_.window_position()) chosen = chosen->with_window_position(*settings_.window_position());
            if (settings_.last_choice()) chosen = chosen->with_last_choice(*settings_.last_choice());
        }
    }

    if (!chosen) {
        _set_window_opacity(settings_.window_opacity());
        if (logout) {
            // Forwarded only now that the dialog is gone: the controller closes and deletes this
            // window, which must not happen while the dialog still runs inside it.
            emit logout_requested();
            return;
        }
        if (action == Action::Calibrate)
            QTimer::singleShot(150, shop_.get(), &ShopController::calibrate);
        else if (action == Action::Preview)
            QTimer::singleShot(150, shop_.get(), &ShopController::preview);
        return;
    }

    try {
        settings_store_.save(*chosen);
    } catch (const std::exception &error) {
        QMessageBox::critical(this, QStringLiteral("保存设置失败"), error_text(error));
        _set_window_opacity(settings_.window_opacity());
        return;
    }
    const QString old_key = settings_.auto_pick_hotkey();
    const int old_width = settings_.window_width();
    settings_ = *chosen;
    shop_->rebind_auto_pick_key(old_key, settings_.auto_pick_hotkey());
    _refresh_hotkey_hint();
    _set_window_opacity(settings_.window_opacity());
    if (settings_.window_width() != old_width) _apply_window_width(settings_.window_width());
}

}  // namespace velkor
