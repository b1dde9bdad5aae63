#pragma once

namespace velkor {

// True while a text field of this program has the keyboard focus: a line edit (also inside a
// combo box or spin box), a text edit or a key editor. Keys typed there are text, not commands.
bool text_input_has_focus();

}  // namespace velkor
