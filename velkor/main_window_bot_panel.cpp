// The bot control panel: its frame and control row, the status line, and the window's wiring to
// the shop scanner, the shop overlay and the global keys.
#include "velkor/main_window.h"

#include <QFrame>
#include <QVBoxLayout>

namespace velkor {

// SEAM(bot panel): the control row (auto-pick switch, status line, lineup buttons) comes first.
void MainWindow::_build_bot_panel() {
    ocr_panel = new QFrame(centralWidget());
    ocr_panel->setObjectName("ocrPanel");
    auto *layout = new QVBoxLayout(ocr_panel);
    _build_pick_area(layout);
}

// SEAM(bot panel): shows the text with the status dot coloured by kind.
void MainWindow::_set_ocr_status(const QString &, const QString &) {}

// SEAM(bot panel): hides the status line.
void MainWindow::_clear_ocr_status() {}

// SEAM(bot panel): wires the picker's signals and applies the stored regions, which starts the
// scanning thread.
void MainWindow::_setup_ocr_runtime() {}

// SEAM(bot panel): registers the auto-pick hotkey and the game's reroll key.
void MainWindow::_setup_global_keys() {}

// SEAM(bot panel): opens the settings dialog; its logout request is forwarded as
// logout_requested.
void MainWindow::_open_settings() {}

}  // namespace velkor
