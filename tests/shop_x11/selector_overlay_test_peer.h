#pragma once

// The calibration overlay's test seam: a cancel as Escape gives it, for a driver that could not
// finish, whatever window has the keyboard.

#include "velkor/ui/shop/region_selector.h"

namespace velkor {

class SelectorOverlayTestPeer {
public:
    static void cancel(SelectorOverlay &overlay) { overlay._cancel(); }
};

}  // namespace velkor
