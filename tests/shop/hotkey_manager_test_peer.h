#pragma once

// The hotkey manager's test seam: a key press as the keyboard listener delivers it (from any thread,
// run once the interface thread's events are processed), or the dispatch of a key on the calling
// thread, as the interface thread runs it.

#include "velkor/core/shop/global_hotkey_manager.h"

namespace velkor {

class GlobalHotkeyManagerTestPeer {
public:
    static void press(GlobalHotkeyManager &manager, const QString &typed) { manager._on_raw_key_press(typed); }
    static void dispatch(GlobalHotkeyManager &manager, const QString &key) { manager._dispatch_raw_key(key); }
};

}  // namespace velkor
