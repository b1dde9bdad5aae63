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

#include "velkor/core/shop/auto_picker.h"
#include "velkor/ui/shop/region_selector.h"
#include "velkor/core/shop/global_hotkey_manager.h"
#include "velkor/ui/main_window/main_window.h"
#include "velkor/ui/shell/settings_dialog.h"
#include "velkor/ui/shell/title_bar.h"
#include "velkor/ui/shop/shop_indicator_overlay.h"
#include "velkor/core/base/user_error.h"
#include "velkor/core/data/lineup_code.h"
#include "velkor/ui/widgets/elided_label.h"
#include "velkor/ui/widgets/text_focus.h"

namespace velkor {

namespace {

const QString NOT_CALIBRATED = QStringLiteral("请先在设置中标定商店区域");
const QString NO_TARGETS = QStringLiteral("请先设置拿牌英雄");
const QString NO_CLICKS = QStringLiteral("本系统只标记目标英雄，不会自动点击购买");

// The calibration and preview overlays need a real screen; the offscreen platform has none.
bool offscreen_platform() { return QGuiApplication::platformName().compare("offscreen", Qt::CaseInsensitive) == 0; }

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
    ocr_panel = panel;
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(8);

    auto *row = new QHBoxLayout();
    row->setSpacing(7);

    hotkey_hint = new QPushButton(panel);
    hotkey_hint->setObjectName("hotkeyHint");
    hotkey_hint->setCursor(Qt::PointingHandCursor);
    connect(hotkey_hint, &QPushButton::clicked, this, &MainWindow::_toggle_auto_pick);
    _refresh_hotkey_hint();
    row->addWidget(hotkey_hint);

    status_dot = new QLabel(panel);
    status_dot->setObjectName("statusDot");
    status_dot->setFixedSize(6, 6);
    status_dot->hide();
    row->addWidget(status_dot);

    ocr_status = new ElidedLabel(panel);
    ocr_status->setObjectName("ocrStatus");
    ocr_status->setTextFormat(Qt::PlainText);  // picker errors may quote outside text
    ocr_status->setMinimumWidth(0);
    ocr_status->setMaximumWidth(135);
    ocr_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    ocr_status->hide();
    row->addWidget(ocr_status, 1);
    row->addStretch(1);

    lineup_code = new QLineEdit(panel);
    lineup_code->setObjectName("lineupCode");
    lineup_code->setPlaceholderText(QStringLiteral("粘贴阵容码"));
    lineup_code->setMinimumWidth(116);
    lineup_code->setMaximumWidth(165);
    // Focused only by a click: a window that just opened holds no text field, so its first key
    // press is a command, not text.
    lineup_code->setFocusPolicy(Qt::ClickFocus);
    lineup_code->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(lineup_code, &QLineEdit::returnPressed, this, &MainWindow::_import_lineup_code);
    // The way out: the pick area as a code on the clipboard, from a small action inside the field.
    copy_code_action = lineup_code->addAction(copy_code_icon(), QLineEdit::TrailingPosition);
    copy_code_action->setToolTip(QStringLiteral("复制阵容码"));
    copy_code_action->setText(QStringLiteral("复制阵容码"));
    connect(copy_code_action, &QAction::triggered, this, &MainWindow::_copy_lineup_code);
    row->addWidget(lineup_code, 1);

    import_code = panel_button(QStringLiteral("导入码"), "ocrButton", 64, panel);
    connect(import_code, &QPushButton::clicked, this, &MainWindow::_import_lineup_code);
    row->addWidget(import_code);

    save_button = panel_button(QStringLiteral("保存"), "variantButton", 58, panel);
    save_button->setToolTip(QStringLiteral("把当前拿牌区保存为我的阵容"));
    connect(save_button, &QPushButton::clicked, this, &MainWindow::_save_current_lineup);
    row->addWidget(save_button);

    delete_lineup_button = panel_button(QStringLiteral("删除"), "deleteLineupButton", 58, panel);
    delete_lineup_button->setToolTip(QStringLiteral("删除当前选中的自存阵容"));
    delete_lineup_button->hide();
    connect(delete_lineup_button, &QPushButton::clicked, this, &MainWindow::_delete_current_saved);
    row->addWidget(delete_lineup_button);

    clear_button = panel_button(QStringLiteral("清除"), "ocrButton", 54, panel);
    connect(clear_button, &QPushButton::clicked, this, &MainWindow::_clear_targets);
    row->addWidget(clear_button);

    layout->addLayout(row);
    _build_pick_area(layout);
}

// --- Status line -------------------------------------------------------------------------------

void MainWindow::_set_ocr_status(const QString &text, StatusKind kind) {
    // Confirmations of a save are never shown: the saved lineup appearing is the confirmation.
    if (text.isEmpty() || text.startsWith(QStringLiteral("已保存：")) || text.startsWith(QStringLiteral("已保存:"))) {
        _clear_ocr_status();
        return;
    }
    ocr_status->setText(text);
    status_dot->show();
    ocr_status->show();
    status_dot->setProperty("kind", QString::fromLatin1(status_kind_name(kind)));
    repolish(status_dot);
}

void MainWindow::_clear_ocr_status() {
    ocr_status->clear();
    status_dot->hide();
    ocr_status->hide();
}

// --- Picker and overlay wiring -----------------------------------------------------------------

void MainWindow::_setup_ocr_runtime() {
    // The picker emits from its scanning thread; these arrive queued on the interface thread.
    connect(picker, &AutoPicker::region_missing, this, &MainWindow::_picker_region_missing);
    connect(picker, &AutoPicker::loading_changed, this, &MainWindow::_picker_loading_changed);
    connect(picker, &AutoPicker::pick_enabled_changed, this, &MainWindow::_set_auto_pick_enabled);
    connect(picker, &AutoPicker::shop_matches_changed, shop_overlay.get(), &ShopIndicatorOverlay::update_matches);
    connect(picker, &AutoPicker::hero_picked, this, &MainWindow::_hero_picked);

    if (region_config && region_config->is_valid()) {
        shop_overlay->update_region_config(region_config);
        picker->set_region_config(region_config);  // starts scanning
    } else {
        _set_ocr_status(NOT_CALIBRATED, StatusKind::Busy);
    }
}

void MainWindow::_picker_region_missing() {
    // Only the missing calibration is worth a word; the picker's loading and run-time texts are
    // not shown.
    _set_ocr_status(NOT_CALIBRATED, StatusKind::Busy);
}

void MainWindow::_picker_loading_changed(bool loading) { hotkey_hint->setEnabled(!loading); }

void MainWindow::_copy_lineup_code() {
    const QStringList keys = targets_.keys();
    if (keys.isEmpty()) {
        _set_ocr_status(NO_TARGETS, StatusKind::Busy);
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

void MainWindow::_hero_picked(const QString &hero_key) {
    // Where no click happens nothing was bought: the notice saying so stays.
    if (!picker->clicks_for_real()) {
        if (ocr_status->text() != NO_CLICKS) _clear_ocr_status();
        return;
    }
    const auto units = api->units();
    const UnitInfo *unit = units ? units->find(hero_key) : nullptr;
    const QString name = unit && !unit->name.isEmpty() ? unit->name : hero_key;
    _set_ocr_status(QStringLiteral("已购买 ") + name, StatusKind::Ready);
}

// --- Auto-pick switch and global keys ----------------------------------------------------------

void MainWindow::_setup_global_keys() {
    hotkeys->clear_registrations();
    const QString roll_key = QString::fromLatin1(UI.roll_key);
    QString key = settings.auto_pick_hotkey();
    if (key.compare(roll_key, Qt::CaseInsensitive) == 0) {
        // The reroll key keeps its meaning; the file keeps the stored value until the next save.
        key = AppSettings::defaults().auto_pick_hotkey();
        settings = settings.with_auto_pick_hotkey(key);
    }
    hotkeys->register_key(key, HotkeyCallback::of(this, &MainWindow::_toggle_auto_pick));
    hotkeys->register_key(roll_key, HotkeyCallback::of(this, &MainWindow::_roll_key_pressed));
    // A letter typed into one of our own text fields is text: it neither toggles nor rerolls.
    hotkeys->set_dispatch_filter([](const QString &) { return text_input_has_focus(); });
    hotkeys->start();
    _refresh_hotkey_hint();
}

void MainWindow::_roll_key_pressed() { picker->notify_roll_key_pressed(); }

void MainWindow::_refresh_hotkey_hint() {
    const QString key = settings.auto_pick_hotkey();
    hotkey_hint->setText(QStringLiteral("自动拿牌") + key + QStringLiteral("：") +
                         (auto_pick_enabled ? QStringLiteral("开") : QStringLiteral("关")));
    hotkey_hint->setToolTip(QStringLiteral("按 ") + key + QStringLiteral(" 键开启/关闭自动拿牌"));
    hotkey_hint->setProperty("active", auto_pick_enabled);
    repolish(hotkey_hint);
    hotkey_hint->setVisible(true);
}

void MainWindow::_toggle_auto_pick() {
    if (auto_pick_enabled) {
        picker->stop_picking();
        return;
    }
    if (!region_ready) {
        _set_ocr_status(NOT_CALIBRATED, StatusKind::Busy);
        return;
    }
    if (targets_.empty()) {
        _set_ocr_status(NO_TARGETS, StatusKind::Busy);
        return;
    }
    _sync_pick_list();
    // The switch changes when the picker reports back (it may refuse).
    picker->start_picking();
}

void MainWindow::_set_auto_pick_enabled(bool enabled) {
    auto_pick_enabled = enabled;
    _refresh_hotkey_hint();
    title_bar->set_auto_pick(enabled);
    // The switch reads 开 where buys are only marked: say so, once.
    if (enabled && !no_click_notice_shown && !picker->clicks_for_real()) {
        no_click_notice_shown = true;
        _set_ocr_status(NO_CLICKS, StatusKind::Busy);
    }
}

// --- Calibration and preview -------------------------------------------------------------------

RegionConfig MainWindow::_offscreen_region_config() {
    RegionConfig config;
    const double sw = 640, sh = 360;
    config.screen_name = QStringLiteral("offscreen");
    config.screen_rect = {0, 0, sw, sh};
    for (int i = 0; i < SLOT_COUNT; ++i) {
        const double x = 10 + 70 * i, px = 36 + 70 * i;
        config.ocr_rects.push_back({x, 10, 52, 16});
        config.slot_points.push_back({px, 70});
        config.ocr_rects_relative.push_back({x / sw, 10 / sh, 52 / sw, 16 / sh});
        config.slot_points_relative.push_back({px / sw, 70 / sh});
    }
    return config;
}

void MainWindow::_apply_region_config(const RegionConfig &config) {
    region_config = config;
    region_ready = config.is_valid();
    shop_overlay->update_region_config(region_config);
    picker->set_region_config(region_config);
    _clear_ocr_status();
}

void MainWindow::_calibrate() {
    if (offscreen_platform()) {
        _apply_region_config(_offscreen_region_config());  // never written to disk
        return;
    }
    RegionSelector selector;
    try {
        selector.run();  // blocks in a local event loop; saves the new regions itself
    } catch (const UserError &error) {
        _set_ocr_status(error.text(), StatusKind::Busy);
        return;
    }
    if (!selector.config) {
        if (!region_ready)
            _set_ocr_status(NOT_CALIBRATED, StatusKind::Busy);
        else
            _clear_ocr_status();
        return;
    }
    _apply_region_config(*selector.config);
}

void MainWindow::_preview() {
    if (!region_ready || !region_config) {
        _set_ocr_status(NOT_CALIBRATED, StatusKind::Busy);
        return;
    }
    if (!offscreen_platform()) {
        RegionPreviewer previewer(*region_config);
        previewer.run();  // blocks until the user closes it
    }
    _clear_ocr_status();
}

// --- Settings ----------------------------------------------------------------------------------

void MainWindow::_open_settings() {
    enum class Action { None, Calibrate, Preview };
    Action action = Action::None;
    bool logout = false;
    std::optional<AppSettings> chosen;
    {
        SettingsDialog dialog(settings, this, {QString::fromLatin1(UI.roll_key)});
        connect(&dialog, &SettingsDialog::opacity_changed, this, &MainWindow::_set_window_opacity);
        connect(&dialog, &SettingsDialog::calibrate_requested, this, [&action] { action = Action::Calibrate; });
        connect(&dialog, &SettingsDialog::preview_requested, this, [&action] { action = Action::Preview; });
        connect(&dialog, &SettingsDialog::logout_requested, this, [&logout] { logout = true; });
        if (dialog.exec() == QDialog::Accepted) {
            chosen = dialog.value();
            // What the window remembers is not the dialog's to change.
            if (settings.window_position()) chosen = chosen->with_window_position(*settings.window_position());
            if (settings.last_choice()) chosen = chosen->with_last_choice(*settings.last_choice());
        }
    }

    if (!chosen) {
        _set_window_opacity(settings.window_opacity());
        if (logout) {
            // Forwarded only now that the dialog is gone: the controller closes and deletes this
            // window, which must not happen while the dialog still runs inside it.
            emit logout_requested();
            return;
        }
        if (action == Action::Calibrate)
            QTimer::singleShot(150, this, &MainWindow::_calibrate);
        else if (action == Action::Preview)
            QTimer::singleShot(150, this, &MainWindow::_preview);
        return;
    }

    try {
        settings_store.save(*chosen);
    } catch (const std::exception &error) {
        QMessageBox::critical(this, QStringLiteral("保存设置失败"), error_text(error));
        _set_window_opacity(settings.window_opacity());
        return;
    }
    const QString old_key = settings.auto_pick_hotkey();
    const int old_width = settings.window_width();
    settings = *chosen;
    hotkeys->rebind_key(old_key, settings.auto_pick_hotkey(), HotkeyCallback::of(this, &MainWindow::_toggle_auto_pick));
    _refresh_hotkey_hint();
    _set_window_opacity(settings.window_opacity());
    if (settings.window_width() != old_width) _apply_window_width(settings.window_width());
}

}  // namespace velkor
