// Lineups into the pick area: a chosen comp, a lineup code, and the saved lineups.
#include "velkor/main_window.h"

#include <algorithm>

#include <QLineEdit>

namespace velkor {

// SEAM(lineups): fills the pick area from the saved lineup and shows its delete button.
void MainWindow::_apply_saved_lineup(const QString &name) {
    for (const SavedLineup &lineup : saved_lineups) {
        if (lineup.name != name) continue;
        current_saved = lineup;
        current_comp.reset();
        comp_filter->lineEdit()->setText(_saved_lineup_display_name(name));
        _schedule_adjust();
        return;
    }
}

// Replaces the targets with copies of the comp's first ten heroes, each with its own items (at
// most three) and star level.
void MainWindow::_import_comp(long long comp_id) {
    const auto comp = std::find_if(comps.begin(), comps.end(), [&](const Comp &c) { return c.id == comp_id; });
    if (comp == comps.end()) return;
    target_heroes.assign(TARGET_COUNT, std::nullopt);
    const size_t count = std::min(comp->heroes.size(), size_t(TARGET_COUNT));
    for (size_t i = 0; i < count; ++i) target_heroes[i] = _clone_hero(comp->heroes[i]);
    _refresh_targets();
    _sync_pick_list();
    _clear_ocr_status();
}

// SEAM(lineups): imports the code of the code field, or of the clipboard when the field is empty.
void MainWindow::_import_lineup_code() {}

// SEAM(lineups): saves the pick area under a name the user gives.
void MainWindow::_save_current_lineup() {}

// SEAM(lineups): deletes the current saved lineup.
void MainWindow::_delete_current_saved() {}

// SEAM(lineups): writes the whole pick area into the current saved lineup.
void MainWindow::_persist_current_saved_lineup() {}

}  // namespace velkor
