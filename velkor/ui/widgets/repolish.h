#pragma once

class QWidget;

namespace velkor {

// Re-applies the style sheet after a dynamic property ("active", "kind", "primary") changed.
void repolish(QWidget *widget);

}  // namespace velkor
