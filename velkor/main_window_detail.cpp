// The comp's detail and its social actions: item sets, variants, likes and comments.
#include "velkor/main_window.h"

namespace velkor {

// SEAM(comp detail): the variants, like and comment buttons at the end of the trait row.
void MainWindow::_add_comp_actions(QHBoxLayout *) {}

// SEAM(comp detail): the item sets pop-up of a target hero.
void MainWindow::_show_item_sets(const Hero &) {}

// SEAM(comp detail): loads the comp's detail on a background task.
void MainWindow::_load_comp_detail(long long) {}

// SEAM(comp detail): refreshes the comp's likes and comment count.
void MainWindow::_refresh_comp_summary(long long) {}

// SEAM(comp detail): shows or hides the comp's social buttons; the delete-lineup button is hidden
// while a published comp is shown.
void MainWindow::_set_social_actions_visible(bool) {}

}  // namespace velkor
