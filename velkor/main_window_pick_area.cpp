// The pick area: ten target slots beside the logo, the trait row under them, and every change of
// the targets handed to the shop scanner.
#include "velkor/main_window.h"

#include <QVBoxLayout>

namespace velkor {

// SEAM(pick area): the target row (logo and the two-by-five slot grid) and the trait row.
void MainWindow::_build_pick_area(QVBoxLayout *) {}

}  // namespace velkor
