/*
 * Builds the bot control panel as three stacked parts: the control row, the calibration hint
 * (hidden at start) and the PickArea. A NoticeBubble is parented to the pick area so it is drawn
 * over it. Apart from its widgets the panel keeps no state: each button, the field's Return key
 * and the copy action are forwarded as signals. Callers change what the panel shows through
 * show_auto_pick and show_calibration_hint.
 */
#include "velkor/ui/main_window/bot_panel.h"

#include <QAction>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "velkor/ui/pick/pick_area.h"
#include "velkor/ui/shop/shop_controller.h"
#include "velkor/ui/widgets/notice_bubble.h"
#include "velkor/ui/widgets/repolish.h"
#include "velkor/ui/widgets/status_line.h"

namespace velkor {

namespace {

// Two overlapping rounded sheets in the secondary text colour: the usual sign for "copy".
QIcon copy_code_icon() {
    // Drawn on a 32×32 transparent pixmap: two 15×17 rounded rectangles, the second offset by (7,
    // 6) and painted over the first. Each is filled with the dark brush, so the front sheet hides
    // the back sheet's edges.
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

// A fixed width keeps each button from growing; the spare room goes to the stretchable items in
// the row instead.
QPushButton *panel_button(const QString &text, const char *object_name, int width, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName(object_name);
    button->setFixedWidth(width);
    return button;
}

}  // namespace

// The pick area is given the slot size and also the layout's spacing, which is 8 here.
BotPanel::BotPanel(int slot_size, QWidget *parent) : QFrame(parent) {
    setObjectName("ocrPanel");
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(8);
    auto *row = new QHBoxLayout();
    _build_control_row(row);
    layout->addLayout(row);
    layout->addWidget(_build_calibration_hint());
    pick_area_ = new PickArea(slot_size, layout->spacing(), this);
    layout->addWidget(pick_area_);
    // The notice is a child of the pick area but not part of any layout, so it can sit on top of
    // the pick area.
    notice_ = new NoticeBubble(pick_area_);
}

QWidget *BotPanel::_build_calibration_hint() {
    // The calibration entries go into calibration_actions_ rather than straight into the row, so
    // further entries can be appended after them.
    calibration_hint_ = new QFrame(this);
    calibration_hint_->setObjectName("calibrationHint");
    auto *row = new QHBoxLayout(calibration_hint_);
    row->setContentsMargins(10, 4, 6, 4);
    row->setSpacing(7);
    auto *text = new QLabel(ShopController::NOT_CALIBRATED, calibration_hint_);
    text->setObjectName("calibrationHintText");
    row->addWidget(text, 1);
    calibration_actions_ = new QHBoxLayout();
    calibration_actions_->setSpacing(6);
    calibrate_button_ = new QPushButton(QStringLiteral("标定商店区域"), calibration_hint_);
    calibrate_button_->setObjectName("calibrateNow");
    calibrate_button_->setCursor(Qt::PointingHandCursor);
    // NoFocus on both entries: clicking one does not take keyboard focus from where it was.
    calibrate_button_->setFocusPolicy(Qt::NoFocus);
    connect(calibrate_button_, &QPushButton::clicked, this, &BotPanel::calibrate_requested);
    calibration_actions_->addWidget(calibrate_button_);
    auto_calibrate_button_ = new QPushButton(QStringLiteral("自动识别商店"), calibration_hint_);
    auto_calibrate_button_->setObjectName("autoCalibrateNow");
    auto_calibrate_button_->setCursor(Qt::PointingHandCursor);
    auto_calibrate_button_->setFocusPolicy(Qt::NoFocus);
    connect(auto_calibrate_button_, &QPushButton::clicked, this, &BotPanel::auto_calibrate_requested);
    calibration_actions_->addWidget(auto_calibrate_button_);
    row->addLayout(calibration_actions_);
    calibration_hint_->hide();
    return calibration_hint_;
}

void BotPanel::show_calibration_hint(bool shown) { calibration_hint_->setVisible(shown); }

void BotPanel::_build_control_row(QHBoxLayout *row) {
    row->setSpacing(7);

    // The switch has no text until show_auto_pick sets it.
    auto_pick_switch_ = new QPushButton(this);
    auto_pick_switch_->setObjectName("hotkeyHint");
    auto_pick_switch_->setCursor(Qt::PointingHandCursor);
    connect(auto_pick_switch_, &QPushButton::clicked, this, &BotPanel::auto_pick_clicked);
    row->addWidget(auto_pick_switch_);

    status_line_ = new StatusLine(this);
    row->addWidget(status_line_, 1);
    // The status line, this stretch and the code field each have stretch 1, so they share the
    // spare width equally.
    row->addStretch(1);

    lineup_code_ = new QLineEdit(this);
    lineup_code_->setObjectName("lineupCode");
    lineup_code_->setPlaceholderText(QStringLiteral("粘贴阵容码"));
    lineup_code_->setMinimumWidth(116);
    lineup_code_->setMaximumWidth(165);
    // Focused only by a click: a window that just opened holds no text field, so its first key
    // press is a command, not text.
    lineup_code_->setFocusPolicy(Qt::ClickFocus);
    lineup_code_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(lineup_code_, &QLineEdit::returnPressed, this, &BotPanel::import_requested);
    // The way out: the pick area as a code on the clipboard, from a small action inside the field.
    copy_code_action_ = lineup_code_->addAction(copy_code_icon(), QLineEdit::TrailingPosition);
    copy_code_action_->setToolTip(QStringLiteral("复制阵容码"));
    copy_code_action_->setText(QStringLiteral("复制阵容码"));
    connect(copy_code_action_, &QAction::triggered, this, &BotPanel::copy_code_requested);
    row->addWidget(lineup_code_, 1);

    import_code_ = panel_button(QStringLiteral("导入码"), "ocrButton", 64, this);
    connect(import_code_, &QPushButton::clicked, this, &BotPanel::import_requested);
    row->addWidget(import_code_);

    save_button_ = panel_button(QStringLiteral("保存"), "variantButton", 58, this);
    save_button_->setToolTip(QStringLiteral("把当前拿牌区保存为我的阵容"));
    connect(save_button_, &QPushButton::clicked, this, &BotPanel::save_requested);
    row->addWidget(save_button_);

    // Starts hidden; the owner shows it when it applies.
    delete_lineup_button_ = panel_button(QStringLiteral("删除"), "deleteLineupButton", 58, this);
    delete_lineup_button_->setToolTip(QStringLiteral("删除当前选中的自存阵容"));
    delete_lineup_button_->hide();
    connect(delete_lineup_button_, &QPushButton::clicked, this, &BotPanel::delete_requested);
    row->addWidget(delete_lineup_button_);

    clear_button_ = panel_button(QStringLiteral("清除"), "ocrButton", 54, this);
    connect(clear_button_, &QPushButton::clicked, this, &BotPanel::clear_requested);
    row->addWidget(clear_button_);
}

// With key "F2" and enabled, the switch reads 自动拿牌F2：开 and its tooltip 按 F2 键开启/关闭自动拿牌. The
// "active" property only affects style-sheet matching, so repolish is needed for the switch's look
// to follow it.
void BotPanel::show_auto_pick(const QString &key, bool enabled) {
    auto_pick_switch_->setText(QStringLiteral("自动拿牌") + key + QStringLiteral("：") +
                               (enabled ? QStringLiteral("开") : QStringLiteral("关")));
    auto_pick_switch_->setToolTip(QStringLiteral("按 ") + key + QStringLiteral(" 键开启/关闭自动拿牌"));
    auto_pick_switch_->setProperty("active", enabled);
    repolish(auto_pick_switch_);
    auto_pick_switch_->setVisible(true);
}

}  // namespace velkor
