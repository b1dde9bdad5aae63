#pragma once

// The comp selector's test seam: folding a group by its header row, as a release on the header in
// the open list does, on a selector whose list is not shown.

#include "velkor/ui/selector/comp_selector.h"

namespace velkor {

class CompSelectorTestPeer {
public:
    static void toggle_group(CompSelector &selector, int header_row) { selector._toggle_filter_group(header_row); }
};

}  // namespace velkor
