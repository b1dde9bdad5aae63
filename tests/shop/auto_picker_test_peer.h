#pragma once

// The scanning loop's test seam: one scan on the calling thread, the loading state and the pace the
// loop would sleep at, without starting the scanning thread.

#include "velkor/core/shop/auto_picker.h"

namespace velkor {

class AutoPickerTestPeer {
public:
    static void tick(AutoPicker &picker) { picker._tick(); }
    static void set_loading_state(AutoPicker &picker, bool loading) { picker._set_loading_state(loading); }
    static double current_poll_interval(const AutoPicker &picker) { return picker._current_poll_interval(); }
};

}  // namespace velkor
