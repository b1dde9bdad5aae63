/*
 * Builds the modal settings form from an AppSettings value and turns the edited widgets back into
 * one through value(). The hotkey editor keeps a single key and passes unmodified Escape and Enter
 * up to the dialog, the width combo stores each width as item data, and the opacity slider emits
 * opacity_changed on each move so the caller can preview it. The Save button runs _save, which
 * accepts only a hotkey that is one ASCII letter or digit and is not among the case-folded
 * reserved keys. Calibrate, preview and logout emit their signal and then reject, so nothing is
 * saved on those paths.
 */
#include "velkor/ui/shell/settings_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "velkor/core/base/config.h"
#include "velkor/core/base/json_io.h"
#include "velkor/ui/widgets/arrow_combo_box.h"
#include "velkor/ui/widgets/style_sheet.h"

namespace velkor {

namespace {

// Opacity that _restore_defaults puts on the slider; it is set here rather than read from
// AppSettings::defaults().
constexpr int DEFAULT_OPACITY = 100;

// Combo text for a width: the three listed widths get a descriptive suffix, and any other width
// shows only its number, e.g. 700 gives "700 px".
QString width_label(int width) {
    switch (width) {
        case 560: return QStringLiteral("560 px  紧凑");
        case 640: return QStringLiteral("640 px  推荐");
        case 760: return QStringLiteral("760 px  宽屏");
        default: return QString::number(width) + QStringLiteral(" px");
    }
}

// The object name lets the settings style sheet style every section heading alike.
QLabel *section_title(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setObjectName("settingsTitle");
    return label;
}

// QChar::isLetterOrNumber alone also accepts non-ASCII letters and digits such as CJK characters;
// the code-point test keeps the hotkey to ASCII, so 'a' and '7' pass and 'é' fails.
bool is_ascii_letter_or_digit(QChar c) { return c.unicode() < 128 && c.isLetterOrNumber(); }

}  // namespace

// After each press at most one combination is left in the editor, so _hotkey_text reads a single
// key or nothing.
void SingleKeySequenceEdit::keyPressEvent(QKeyEvent *event) {
    // Escape and Enter can never be the hotkey; left to the dialog they cancel and save, as a
    // person pressing them in a dialog expects (the editor has the focus when the dialog opens).
    const int key = event->key();
    // Only unmodified presses are handed on; Ctrl+Enter and the like are recorded, and _save then
    // refuses them because they are not a single letter or digit.
    if (event->modifiers() == Qt::NoModifier &&
        (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        event->ignore();
        return;
    }
    QKeySequenceEdit::keyPressEvent(event);
    // Setting the recorded sequence again ends the recording at once instead of after the
    // editor's one-second pause, so a second press replaces the key instead of adding to it.
    if (keySequence().count() >= 1) {
        setKeySequence(QKeySequence(keySequence()[0]));
        // Emitted here because the sequence was reset in code, so listeners learn at once that the
        // key is final.
        emit editingFinished();
    }
}

SettingsDialog::SettingsDialog(const AppSettings &settings, QWidget *parent, const QSet<QString> &reserved_shortcuts)
    : QDialog(parent) {
    // Stored case-folded so that _save matches a typed "q" against a reserved "Q".
    for (const QString &key : reserved_shortcuts) _reserved.insert(key.toCaseFolded());
    setObjectName("settingsDialog");
    setWindowTitle(QStringLiteral("设置"));
    setModal(true);
    setFixedWidth(360);
    setStyleSheet(style_sheet(StyleSheet::settings));
    _build(settings);
}

// Creates every widget in display order and sets the public pointers that the caller and the other
// methods read.
void SettingsDialog::_build(const AppSettings &settings) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 16);
    layout->setSpacing(12);

    layout->addWidget(section_title(QStringLiteral("热键设置"), this));

    auto *form = new QFormLayout();
    form->setHorizontalSpacing(16);
    form->setVerticalSpacing(12);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    // The stored hotkey string is parsed by QKeySequence; an empty string leaves the editor empty.
    hotkey_edit = new SingleKeySequenceEdit(QKeySequence(settings.auto_pick_hotkey()), this);
    hotkey_edit->setClearButtonEnabled(true);
    hotkey_edit->setToolTip(QStringLiteral("点击后按下一个字母或数字键"));
    form->addRow(QStringLiteral("自动拿牌热键"), hotkey_edit);

    width_combo = new ArrowComboBox(this);
    // Each item carries its pixel width as data, which _select_width looks up and value() reads
    // back.
    for (int width : WINDOW_WIDTH_OPTIONS) width_combo->addItem(width_label(width), width);
    _select_width(settings.window_width());
    form->addRow(QStringLiteral("分辨率 / 界面宽度"), width_combo);

    auto *opacity_row = new QHBoxLayout();
    opacity_row->setSpacing(8);
    opacity_slider = new QSlider(Qt::Horizontal, this);
    // The slider range bounds what value() can return to 20–100 percent; QSlider clamps a stored
    // value outside it.
    opacity_slider->setRange(20, 100);
    opacity_slider->setValue(settings.window_opacity());
    // Read from the slider rather than from settings, so a clamped value is shown as clamped.
    opacity_label = new QLabel(QString::number(opacity_slider->value()) + "%", this);
    opacity_label->setFixedWidth(38);
    opacity_row->addWidget(opacity_slider, 1);
    opacity_row->addWidget(opacity_label);
    // Connected after setValue, so building the dialog emits no opacity_changed.
    connect(opacity_slider, &QSlider::valueChanged, this, &SettingsDialog::_opacity_moved);
    form->addRow(QStringLiteral("窗口透明度"), opacity_row);
    layout->addLayout(form);

    auto *note = new QLabel(QStringLiteral("按下要使用的单个字母或数字键。"), this);
    note->setObjectName("settingsNote");
    layout->addWidget(note);

    layout->addWidget(section_title(QStringLiteral("商店识别"), this));
    auto *shop_row = new QHBoxLayout();
    shop_row->setSpacing(8);
    calibrate_button = new QPushButton(QStringLiteral("标定商店区域"), this);
    preview_button = new QPushButton(QStringLiteral("校验标定"), this);
    shop_row->addWidget(calibrate_button);
    shop_row->addWidget(preview_button);
    shop_row->addStretch(1);
    layout->addLayout(shop_row);

    auto *account_row = new QHBoxLayout();
    logout_button = new QPushButton(QStringLiteral("退出登录"), this);
    logout_button->setObjectName("logoutButton");
    account_row->addWidget(logout_button);
    account_row->addStretch(1);
    layout->addLayout(account_row);

    // Each action closes the dialog without saving; the window acts once it has closed.
    connect(calibrate_button, &QPushButton::clicked, this, [this] {
        emit calibrate_requested();
        reject();
    });
    connect(preview_button, &QPushButton::clicked, this, [this] {
        emit preview_requested();
        reject();
    });
    connect(logout_button, &QPushButton::clicked, this, [this] {
        emit logout_requested();
        reject();
    });

    // Save is routed through _save instead of straight to accept, so an invalid or reserved hotkey
    // keeps the dialog open.
    button_box = new QDialogButtonBox(
        QDialogButtonBox::Save | QDialogButtonBox::Cancel | QDialogButtonBox::RestoreDefaults, this);
    button_box->button(QDialogButtonBox::Save)->setText(QStringLiteral("保存"));
    button_box->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    button_box->button(QDialogButtonBox::RestoreDefaults)->setText(QStringLiteral("恢复默认"));
    // An Enter that the hotkey editor ignores reaches this default button and saves.
    button_box->button(QDialogButtonBox::Save)->setDefault(true);
    connect(button_box, &QDialogButtonBox::accepted, this, &SettingsDialog::_save);
    connect(button_box, &QDialogButtonBox::rejected, this, &SettingsDialog::reject);
    connect(button_box->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this,
            &SettingsDialog::_restore_defaults);
    layout->addWidget(button_box);
}

QString SettingsDialog::_hotkey_text() const {
    // PortableText gives a locale-independent string such as "A" or "Ctrl+A"; _save relies on a
    // bare key being one character long.
    return hotkey_edit->keySequence().toString(QKeySequence::PortableText).trimmed();
}

// A width that is not among the options, e.g. a stored 700, falls back to the first item.
void SettingsDialog::_select_width(int width) {
    const int index = width_combo->findData(width);
    width_combo->setCurrentIndex(index >= 0 ? index : 0);
}

void SettingsDialog::_opacity_moved(int value) {
    opacity_label->setText(QString::number(value) + "%");
    emit opacity_changed(value);
}

// Only these three keys are written; AppSettings::from_mapping builds the returned value from
// them.
AppSettings SettingsDialog::value() const {
    Json values = Json::object();
    values["auto_pick_hotkey"] = ustr(_hotkey_text());
    values["window_width"] = width_combo->currentData().toInt();
    values["window_opacity"] = opacity_slider->value();
    return AppSettings::from_mapping(values);
}

// Trace: a recorded "Ctrl+A" is 6 characters long and is refused; "a" passes the first check, and
// if "A" is reserved, case folding makes it match and the warning names it as "A".
void SettingsDialog::_save() {
    const QString key = _hotkey_text();
    if (key.size() != 1 || !is_ascii_letter_or_digit(key.at(0))) {
        QMessageBox::warning(this, QStringLiteral("热键无效"),
                             QStringLiteral("自动拿牌热键只能设置为单个字母或数字。"));
        return;
    }
    if (_reserved.contains(key.toCaseFolded())) {
        QMessageBox::warning(this, QStringLiteral("热键冲突"),
                             key.toUpper() + QStringLiteral(" 已用于商店刷新识别，请换一个热键。"));
        return;
    }
    accept();
}

// Resets only the widgets; nothing is stored until Save is pressed, though the opacity preview
// follows at once through opacity_changed.
void SettingsDialog::_restore_defaults() {
    const AppSettings defaults = AppSettings::defaults();
    hotkey_edit->setKeySequence(QKeySequence(defaults.auto_pick_hotkey()));
    _select_width(defaults.window_width());
    if (opacity_slider->value() == DEFAULT_OPACITY)
        emit opacity_changed(DEFAULT_OPACITY);  // an unchanged slider would send nothing
    else
        opacity_slider->setValue(DEFAULT_OPACITY);
}

}  // namespace velkor
