/*
 * Tests for the settings dialog, each built from an AppSettings and, in most tests, a set of
 * reserved keys. They check that the controls show the given settings and that Save validates the
 * hotkey before accepting. They also check that Restore Defaults resets the controls without
 * closing, and that each action button emits its signal and closes as rejected. The tests read the
 * dialog's public widget members directly, and value() turns the edited controls back into an
 * AppSettings.
 */
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include "modal_helpers.h"
#include "velkor/ui/shell/settings_dialog.h"
#include "velkor/ui/widgets/arrow_combo_box.h"

using namespace velkor;
using velkor::test::catch_message_box;

namespace {

// The dialog's reserved keys; pressing D must then be refused on Save with the conflict warning,
// so the lower-case entry is matched against the upper-case key.
const QSet<QString> RESERVED{"d"};

// Looks the button up by role; QDialogButtonBox returns null for a role it does not hold, so each
// role used here must be present.
QPushButton *box_button(SettingsDialog &dialog, QDialogButtonBox::StandardButton which) {
    return dialog.button_box->button(which);
}

// Types `key` into the hotkey editor as a person would (press and release).
void enter_key(SettingsDialog &dialog, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(dialog.hotkey_edit, key, modifiers);
}

TEST(SettingsDialog, ControlsShowTheCurrentSettings) {
    // Arguments are hotkey, scale, width and opacity, as the value check further down shows: 760
    // picks the third width entry and 55 sets the slider and its "55%" label.
    SettingsDialog dialog(AppSettings("Q", 1.0, 760, 55), nullptr, RESERVED);
    EXPECT_EQ(dialog.objectName(), "settingsDialog");
    EXPECT_EQ(dialog.windowTitle(), "设置");
    EXPECT_TRUE(dialog.isModal());
    EXPECT_EQ(dialog.minimumWidth(), 360);
    EXPECT_EQ(dialog.maximumWidth(), 360);

    EXPECT_EQ(dialog.hotkey_edit->keySequence().toString(QKeySequence::PortableText), "Q");
    EXPECT_TRUE(dialog.hotkey_edit->isClearButtonEnabled());
    EXPECT_EQ(dialog.hotkey_edit->toolTip(), "点击后按下一个字母或数字键");

    ASSERT_EQ(dialog.width_combo->count(), 3);
    const QStringList labels{"560 px  紧凑", "640 px  推荐", "760 px  宽屏"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(dialog.width_combo->itemText(i), labels[i]);
        // Item data must follow WINDOW_WIDTH_OPTIONS in order, so the three labels stay tied to
        // the widths value() reports.
        EXPECT_EQ(dialog.width_combo->itemData(i).toInt(), WINDOW_WIDTH_OPTIONS[size_t(i)]);
    }
    EXPECT_EQ(dialog.width_combo->currentText(), "760 px  宽屏");

    EXPECT_EQ(dialog.opacity_slider->minimum(), 20);
    EXPECT_EQ(dialog.opacity_slider->maximum(), 100);
    EXPECT_EQ(dialog.opacity_slider->value(), 55);
    EXPECT_EQ(dialog.opacity_label->text(), "55%");
    EXPECT_EQ(dialog.opacity_label->minimumWidth(), 38);

    EXPECT_EQ(dialog.calibrate_button->text(), "标定商店区域");
    EXPECT_EQ(dialog.preview_button->text(), "校验标定");
    EXPECT_EQ(dialog.logout_button->text(), "退出登录");
    EXPECT_EQ(dialog.logout_button->objectName(), "logoutButton");
    EXPECT_EQ(box_button(dialog, QDialogButtonBox::Save)->text(), "保存");
    EXPECT_EQ(box_button(dialog, QDialogButtonBox::Cancel)->text(), "取消");
    EXPECT_EQ(box_button(dialog, QDialogButtonBox::RestoreDefaults)->text(), "恢复默认");
    EXPECT_TRUE(box_button(dialog, QDialogButtonBox::Save)->isDefault());

    // Section titles share one object name; the expected order assumes findChildren returns them
    // in the order they were created.
    QStringList texts;
    for (QLabel *label : dialog.findChildren<QLabel *>())
        if (label->objectName() == "settingsTitle") texts << label->text();
    EXPECT_EQ(texts, (QStringList{"热键设置", "商店识别"}));
    auto *note = dialog.findChild<QLabel *>("settingsNote");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), "按下要使用的单个字母或数字键。");
}

TEST(SettingsDialog, TheWidthDropDownShowsItsArrow) {
    SettingsDialog dialog(AppSettings::defaults(), nullptr, RESERVED);
    dialog.show();
    QApplication::processEvents();
    // qobject_cast gives null if the combo is a plain QComboBox, and the assertion then stops the
    // test before arrow_rect() is called.
    auto *combo = qobject_cast<ArrowComboBox *>(dialog.width_combo);
    ASSERT_NE(combo, nullptr);
    const QRect arrow = combo->arrow_rect();
    EXPECT_TRUE(combo->rect().contains(arrow));
    EXPECT_GT(arrow.left(), combo->width() / 2);  // at the right, clear of the text
    // The chevron's colour is on the screen there, and nowhere in the field's text colour before.
    const QImage image = combo->grab().toImage();
    // Counts light pixels inside the arrow rectangle; at least four must be found for the chevron
    // to count as drawn.
    int arrow_pixels = 0;
    for (int y = arrow.top(); y <= arrow.bottom(); ++y)
        for (int x = arrow.left(); x <= arrow.right(); ++x) {
            // Widget coordinates are scaled to image pixels, because grab() can return a larger
            // image on a high-DPI screen: at ratio 2, a 100-wide combo gives a 200-wide image, so
            // x = 60 reads column 120.
            const QColor c = image.pixelColor(x * image.width() / combo->width(), y * image.height() / combo->height());
            if (c.red() > 140 && c.green() > 140 && c.blue() > 150) ++arrow_pixels;
        }
    EXPECT_GE(arrow_pixels, 4);
}

TEST(SettingsDialog, AWidthOutsideTheOptionsSelectsTheFirstEntry) {
    // 700 is not among the offered widths, so the combo falls back to index 0 (560). No reserved
    // keys are given here.
    SettingsDialog dialog(AppSettings("X", 1.0, 700, 100));
    EXPECT_EQ(dialog.width_combo->currentIndex(), 0);
}

TEST(SettingsDialog, SaveChecksTheHotkey) {
    struct Case {
        const char *name;
        std::function<void(SettingsDialog &)> enter;
        const char *title;  // empty: accepted
        const char *text;
        const char *value;
    };
    // Each lambda leaves the editor in one state; a non-empty title means Save must warn and keep
    // the dialog open, an empty one means it must accept with the given value.
    const std::vector<Case> cases{
        {"cleared", [](SettingsDialog &d) { d.hotkey_edit->clear(); }, "热键无效",
         "自动拿牌热键只能设置为单个字母或数字。", ""},
        {"with a modifier", [](SettingsDialog &d) { enter_key(d, Qt::Key_Q, Qt::ControlModifier); }, "热键无效",
         "自动拿牌热键只能设置为单个字母或数字。", ""},
        {"a function key", [](SettingsDialog &d) { enter_key(d, Qt::Key_F5); }, "热键无效",
         "自动拿牌热键只能设置为单个字母或数字。", ""},
        {"the reserved key", [](SettingsDialog &d) { enter_key(d, Qt::Key_D); }, "热键冲突",
         "D 已用于商店刷新识别，请换一个热键。", ""},
        {"a letter", [](SettingsDialog &d) { enter_key(d, Qt::Key_Q); }, "", "", "Q"},
        {"a digit", [](SettingsDialog &d) { enter_key(d, Qt::Key_7); }, "", "", "7"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh dialog per case, so a key entered in one case cannot leak into the next.
        SettingsDialog dialog(AppSettings(), nullptr, RESERVED);
        dialog.show();
        c.enter(dialog);
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        // Set up before the click, since the warning is raised inside click(); the checks then
        // read its title and text.
        auto box = catch_message_box();
        box_button(dialog, QDialogButtonBox::Save)->click();
        if (*c.title) {
            EXPECT_TRUE(box->seen);
            EXPECT_EQ(box->title, QString::fromUtf8(c.title));
            EXPECT_EQ(box->text, QString::fromUtf8(c.text));
            EXPECT_EQ(accepted.count(), 0);
            EXPECT_TRUE(dialog.isVisible()) << "stays open";
        } else {
            // Lets queued events run, so a box that appeared after click() returned would still be
            // seen before asserting that none came.
            QTest::qWait(20);
            EXPECT_FALSE(box->seen);
            EXPECT_EQ(accepted.count(), 1);
            EXPECT_EQ(dialog.value().auto_pick_hotkey(), QString::fromUtf8(c.value));
        }
    }
}

TEST(SettingsDialog, TheEditorKeepsOneKeyAndANewPressReplacesIt) {
    // A then B must leave only B: the editor holds a single key.
    SettingsDialog dialog{AppSettings()};
    dialog.show();
    enter_key(dialog, Qt::Key_A);
    enter_key(dialog, Qt::Key_B);
    EXPECT_EQ(dialog.hotkey_edit->keySequence().toString(QKeySequence::PortableText), "B");
    EXPECT_EQ(dialog.value().auto_pick_hotkey(), "B");
}

// The editor has the focus when the dialog opens; Escape and Enter there still cancel and save.
TEST(SettingsDialog, EscapeAndEnterInTheEditorCloseTheDialog) {
    // Escape must reject and Return must accept. Either way the hotkey stays Q, so neither key is
    // taken as the new hotkey.
    for (const auto &[key, result] :
         {std::pair{Qt::Key_Escape, QDialog::Rejected}, std::pair{Qt::Key_Return, QDialog::Accepted}}) {
        SettingsDialog dialog{AppSettings()};
        dialog.show();
        enter_key(dialog, Qt::Key_Q);
        enter_key(dialog, key);
        EXPECT_FALSE(dialog.isVisible()) << key;
        EXPECT_EQ(dialog.result(), result) << key;
        EXPECT_EQ(dialog.value().auto_pick_hotkey(), "Q") << key;
    }
}

TEST(SettingsDialog, SliderPreviewsOpacityAndValueCarriesTheEdits) {
    SettingsDialog dialog(AppSettings("X", 1.5, 640, 100));
    QSignalSpy opacity(&dialog, &SettingsDialog::opacity_changed);
    // One setValue must give exactly one opacity_changed with the new value and update the label
    // text.
    dialog.opacity_slider->setValue(35);
    ASSERT_EQ(opacity.count(), 1);
    EXPECT_EQ(opacity.last().at(0).toInt(), 35);
    EXPECT_EQ(dialog.opacity_label->text(), "35%");
    // Keys move it too.
    dialog.opacity_slider->setFocus();
    // The Right arrow steps the slider by one, 35 to 36, which is the opacity value() then
    // reports.
    QTest::keyClick(dialog.opacity_slider, Qt::Key_Right);
    EXPECT_EQ(opacity.last().at(0).toInt(), 36);

    // Index 0 is 560, so value() is expected as ("X", 1.0, 560, 36).
    dialog.width_combo->setCurrentIndex(0);
    const AppSettings value = dialog.value();
    EXPECT_EQ(value, AppSettings("X", 1.0, 560, 36)) << "the scale is not edited and comes out as 1.0";
}

TEST(SettingsDialog, RestoreDefaultsSetsTheControlsAndKeepsTheDialogOpen) {
    // 40 moves the slider to the default 100. The 100 case checks that exactly one opacity_changed
    // still comes when the slider does not move.
    for (int opacity : {40, 100}) {
        SettingsDialog dialog(AppSettings("Q", 1.0, 760, opacity));
        dialog.show();
        QSignalSpy sent(&dialog, &SettingsDialog::opacity_changed);
        box_button(dialog, QDialogButtonBox::RestoreDefaults)->click();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.hotkey_edit->keySequence().toString(QKeySequence::PortableText), "X");
        EXPECT_EQ(dialog.width_combo->currentData().toInt(), 640);
        EXPECT_EQ(dialog.opacity_slider->value(), 100);
        ASSERT_EQ(sent.count(), 1) << "from " << opacity;
        EXPECT_EQ(sent.last().at(0).toInt(), 100);
        EXPECT_EQ(dialog.value(), AppSettings::defaults());
    }
}

TEST(SettingsDialog, EachActionSendsItsSignalAndClosesAsRejected) {
    struct Case {
        // Pointers to the button member and to the signal let one loop click each action and spy
        // on its matching signal.
        QPushButton *SettingsDialog::*button;
        void (SettingsDialog::*signal)();
    };
    for (const Case &c : {Case{&SettingsDialog::calibrate_button, &SettingsDialog::calibrate_requested},
                          Case{&SettingsDialog::preview_button, &SettingsDialog::preview_requested},
                          Case{&SettingsDialog::logout_button, &SettingsDialog::logout_requested}}) {
        SettingsDialog dialog{AppSettings()};
        dialog.show();
        QSignalSpy requested(&dialog, c.signal);
        QSignalSpy rejected(&dialog, &QDialog::rejected);
        (dialog.*c.button)->click();
        EXPECT_EQ(requested.count(), 1);
        EXPECT_EQ(rejected.count(), 1);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_FALSE(dialog.isVisible());
    }
    // Cancel has no request signal of its own, so only the rejection is counted.
    SettingsDialog dialog{AppSettings()};
    dialog.show();
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    box_button(dialog, QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(rejected.count(), 1);
}

}  // namespace
