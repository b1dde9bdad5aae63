#pragma once

// The modal settings dialog: edits the auto-pick hotkey, the window width and the window opacity
// (previewed live through opacity_changed), and offers logout, calibration and the calibration
// check, each of which closes the dialog as rejected and lets the main window act. The dialog
// stores nothing itself; the caller reads value() after an accepted result.

#include <QDialog>
#include <QKeySequenceEdit>
#include <QSet>
#include <QString>

#include "velkor/core/base/settings.h"

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QPushButton;
class QSlider;

namespace velkor {

// A key-sequence editor that records one key combination: the first combination ends the
// recording, and the next press starts a new one.
class SingleKeySequenceEdit : public QKeySequenceEdit {
    Q_OBJECT
public:
    using QKeySequenceEdit::QKeySequenceEdit;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    // `reserved_shortcuts` are keys the hotkey may not take (compared case-folded).
    explicit SettingsDialog(const AppSettings &settings, QWidget *parent = nullptr,
                            const QSet<QString> &reserved_shortcuts = {});

    // The edited settings, normalised; ui_scale is not edited and comes out as its default.
    AppSettings value() const;

    SingleKeySequenceEdit *hotkey_edit = nullptr;
    QComboBox *width_combo = nullptr;
    QSlider *opacity_slider = nullptr;
    QLabel *opacity_label = nullptr;
    QPushButton *calibrate_button = nullptr;
    QPushButton *preview_button = nullptr;
    QPushButton *logout_button = nullptr;
    QDialogButtonBox *button_box = nullptr;

signals:
    void opacity_changed(int percent);
    void logout_requested();
    void calibrate_requested();
    void preview_requested();

private:
    void _build(const AppSettings &settings);
    QString _hotkey_text() const;
    void _select_width(int width);
    void _opacity_moved(int value);
    void _save();
    void _restore_defaults();

    QSet<QString> _reserved;
};

}  // namespace velkor
