// The bot control panel: its frame and control row, the status line, and the window's wiring to
// the shop scanner, the shop overlay and the global keys.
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
#include "velkor/ui/shell/settings_dialog.h"
#include "velkor/ui/shell/title_bar.h"
#include "velkor/core/base/user_error.h"
#include "velkor/core/data/lineup_code.h"

namespace velkor {

namespace {

// Two overlapping rounded sheets in the secondary text colour: the usual sign for "copy".
QIcon copy_code_icon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor(0xcf, 0xd6, 0xe6), 2.4));
    painter.setBrush(QColor(0x1b, 0x20, 0x30));
    painter.drawRoundedRect(QRectF(5, 5, 15, 17), 3, 3);
    painter.drawRoundedRect(QRectF(12, 11, 15, 17), 3, 3);
    return QIcon(pixmap);
}

QPushButton *panel_button(const QString &text, const char *object_name, int width, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName(object_name);
    button->setFixedWidth(width);
    return button;
}

}  // namespace

void MainWindow::_build_bot_panel() {
    auto *panel = new QFrame(centralWidget());
    panel->setObjectName("ocrPanel");
    ui_.ocr_panel = panel;
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(8);

    auto *row = new QHBoxLayout();
    row->setSpacing(7);

    ui_.hotkey_hint = new QPushButton(panel);
    ui_.hotkey_hint->setObjectName("hotkeyHint");
    ui_.hotkey_hint->setCursor(Qt::PointingHandCursor);
    connect(ui_.hotkey_hint, &QPushButton::clicked, shop_.get(), &ShopController::toggle_auto_pick);
    _refresh_hotkey_hint();
    row->addWidget(ui_.hotkey_hint);

    ui_.status_line = new StatusLine(panel);
    row->addWidget(ui_.status_line, 1);
    row->addStretch(1);

    ui_.lineup_code = new QLineEdit(panel);
    ui_.lineup_code->setObjectName("lineupCode");
    ui_.lineup_code->setPlaceholderText(QStringLiteral("粘贴阵容码"));
    ui_.lineup_code->setMinimumWidth(116);
    ui_.lineup_code->setMaximumWidth(165);
    // Focused only by a click: a window that just opened holds no text field, so its first key
    // press is a command, not text.
    ui_.lineup_code->setFocusPolicy(Qt::ClickFocus);
    ui_.lineup_code->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(ui_.lineup_code, &QLineEdit::returnPressed, this, &MainWindow::_import_lineup_code);
    // The way out: the pick area as a code on the clipboard, from a small action inside the field.
    ui_.copy_code_action = ui_.lineup_code->addAction(copy_code_icon(), QLineEdit::TrailingPosition);
    ui_.copy_code_action->setToolTip(QStringLiteral("复制阵容码"));
    ui_.copy_code_action->setText(QStringLiteral("复制阵容码"));
    connect(ui_.copy_code_action, &QAction::triggered, this, &MainWindow::_copy_lineup_code);
    row->addWidget(ui_.lineup_code, 1);

    ui_.import_code = panel_button(QStringLiteral("导入码"), "ocrButton", 64, panel);
    connect(ui_.import_code, &QPushButton::clicked, this, &MainWindow::_import_lineup_code);
    row->addWidget(ui_.import_code);

    ui_.save_button = panel_button(QStringLiteral("保存"), "variantButton", 58, panel);
    ui_.save_button->setToolTip(QStringLiteral("把当前拿牌区保存为我的阵容"));
    connect(ui_.save_button, &QPushButton::clicked, this, &MainWindow::_save_current_lineup);
    row->addWidget(ui_.save_button);

    ui_.delete_lineup_button = panel_button(QStringLiteral("删除"), "deleteLineupButton", 58, panel);
    ui_.delete_lineup_button->setToolTip(QStringLiteral("删除当前选中的自存阵容"));
    ui_.delete_lineup_button->hide();
    connect(ui_.delete_lineup_button, &QPushButton::clicked, this, &MainWindow::_delete_current_saved);
    row->addWidget(ui_.delete_lineup_button);

    ui_.clear_button = panel_button(QStringLiteral("清除"), "ocrButton", 54, panel);
    connect(ui_.clear_button, &QPushButton::clicked, this, &MainWindow::_clear_targets);
    row->addWidget(ui_.clear_button);

    layout->addLayout(row);
    _build_pick_area(layout);
}

// --- Status line -------------------------------------------------------------------------------

void MainWindow::_set_ocr_status(const QString &text, StatusKind kind) {
    // Confirmations of a save are never shown: the saved lineup appearing is the confirmation.
    if (text.startsWith(QStringLiteral("已保存：")) || text.startsWith(QStringLiteral("已保存:"))) {
        _clear_ocr_status();
        return;
    }
    ui_.status_line->show_message(text, kind);
}

void MainWindow::_clear_ocr_status() { ui_.status_line->clear(); }

// --- Shop wiring -------------------------------------------------------------------------------

void MainWindow::_setup_ocr_runtime() {
    connect(shop_.get(), &ShopController::status_requested, this, &MainWindow::_set_ocr_status);
    connect(shop_.get(), &ShopController::status_cleared, this, &MainWindow::_clear_ocr_status);
    connect(shop_.get(), &ShopController::state_changed, this, &MainWindow::_shop_state_changed);
    connect(shop_.get(), &ShopController::loading_changed, ui_.hotkey_hint,
            [hint = ui_.hotkey_hint](bool loading) { hint->setEnabled(!loading); });
    connect(shop_.get(), &ShopController::hero_bought, this, &MainWindow::_hero_bought);
    connect(shop_.get(), &ShopController::hero_marked, this, &MainWindow::_hero_marked);
    shop_->start();
}

void MainWindow::_copy_lineup_code() {
    const QStringList keys = targets_.keys();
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
    const auto units = api_->units();
    const UnitInfo *unit = units ? units->find(hero_key) : nullptr;
    const QString name = unit && !unit->name.isEmpty() ? unit->name : hero_key;
    _set_ocr_status(QStringLiteral("已购买 ") + name, StatusKind::Ready);
}

void MainWindow::_hero_marked() {
    // Where no click happens nothing was bought: the notice saying so stays.
    if (ui_.status_line->text() != ShopController::NO_CLICKS_NOTICE) _clear_ocr_status();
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
    const QString key = settings_.auto_pick_hotkey();
    ui_.hotkey_hint->setText(QStringLiteral("自动拿牌") + key + QStringLiteral("：") +
                             (shop_->auto_pick_enabled() ? QStringLiteral("开") : QStringLiteral("关")));
    ui_.hotkey_hint->setToolTip(QStringLiteral("按 ") + key + QStringLiteral(" 键开启/关闭自动拿牌"));
    ui_.hotkey_hint->setProperty("active", shop_->auto_pick_enabled());
    repolish(ui_.hotkey_hint);
    ui_.hotkey_hint->setVisible(true);
}

void MainWindow::_shop_state_changed(ShopState state) {
    _refresh_hotkey_hint();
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
