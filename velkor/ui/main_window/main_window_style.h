#pragma once

#include <QString>

namespace velkor {

// The main window's style sheet: the palette, the global rules and the rules of every object
// name used inside the window and its pop-ups.
QString main_window_style();

}  // namespace velkor
