// Registration rules of the global hotkey manager, driven through its press handler.

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "shop/hotkey_manager_test_peer.h"
#include "velkor/core/shop/global_hotkey_manager.h"

namespace velkor {
namespace {

// The press handler defers callbacks to the interface thread's event queue, so each test processes
// events before checking what ran.
void drain() { QCoreApplication::processEvents(); }

TEST(HotkeyManager, KeysAreNormalisedAndEmptyOnesIgnored) {
    GlobalHotkeyManager m;
    std::vector<QString> log;
    // Keys are trimmed and compared without case, so pressing "D" reaches this callback; empty and
    // blank keys are not registered, so pressing "" or " " calls nothing.
    m.register_key("  D ", {&log, "a", [&] { log.push_back("d"); }});
    m.register_key("", {&log, "b", [&] { log.push_back("empty"); }});
    m.register_key("   ", {&log, "c", [&] { log.push_back("blank"); }});
    for (const QString &typed : {QString("D"), QString(""), QString(" "), QString("q")})
        GlobalHotkeyManagerTestPeer::press(m, typed);
    drain();
    EXPECT_EQ(log, std::vector<QString>({"d"}));
}

TEST(HotkeyManager, CallbacksRunInRegistrationOrderAndDispatchUsesACopy) {
    GlobalHotkeyManager m;
    std::vector<QString> log;
    m.register_key("d", {&log, "first", [&] {
                             log.push_back("first");
                             // Added during dispatch; the press runs over a copy of the list taken
                             // before it, so "late" only runs on a later press.
                             m.register_key("d", {&log, "late", [&] { log.push_back("late"); }});
                         }});
    m.register_key("d", {&log, "second", [&] { log.push_back("second"); }});
    GlobalHotkeyManagerTestPeer::press(m, "d");
    drain();
    EXPECT_EQ(log, std::vector<QString>({"first", "second"}));
}

TEST(HotkeyManager, RebindMovesOnlyTheSameCallback) {
    struct Target {
        int toggles = 0;
        void toggle() { ++toggles; }
        void other() {}
    } t;
    GlobalHotkeyManager m;
    int other_hits = 0;
    m.register_key("x", HotkeyCallback::of(&t, &Target::toggle));
    // Moves the callback equal to this one (same target and method) from x to c; the old key
    // matches even in another case.
    m.rebind_key("X", "c", HotkeyCallback::of(&t, &Target::toggle));
    GlobalHotkeyManagerTestPeer::press(m, "x");
    GlobalHotkeyManagerTestPeer::press(m, "C");
    drain();
    EXPECT_EQ(t.toggles, 1);

    // A different callback on the old key keeps it alive.
    m.register_key("c", {&t, "other", [&] { ++other_hits; }});
    // Only toggle moves to v; the other callback stays on c, so pressing c still reaches it once.
    m.rebind_key("c", "v", HotkeyCallback::of(&t, &Target::toggle));
    GlobalHotkeyManagerTestPeer::press(m, "c");
    GlobalHotkeyManagerTestPeer::press(m, "v");
    drain();
    EXPECT_EQ(other_hits, 1);
    EXPECT_EQ(t.toggles, 2);
}

TEST(HotkeyManager, StartWithoutRegistrationsStartsNoListener) {
    GlobalHotkeyManager m;
    m.start();
    EXPECT_FALSE(m.is_listening());
}

}  // namespace
}  // namespace velkor
