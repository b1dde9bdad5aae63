// Lineups into the pick area: a chosen comp, a lineup code, and the saved lineups.
#include "velkor/main_window.h"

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

// SEAM(pick area): replaces the target heroes with the comp's first ten heroes and their items.
void MainWindow::_import_comp(long long) {}

// SEAM(lineups): imports the code of the code field, or of the clipboard when the field is empty.
void MainWindow::_import_lineup_code() {}

// SEAM(lineups): saves the pick area under a name the user gives.
void MainWindow::_save_current_lineup() {}

// SEAM(lineups): deletes the current saved lineup.
void MainWindow::_delete_current_saved() {}

// SEAM(lineups): writes the whole pick area into the current saved lineup.
void MainWindow::_persist_current_saved_lineup() {}

}  // namespace velkor
