// Global hotkeys through the real X11 listener: xdotool presses reach the callbacks on the
// interface thread and still reach the focused window.

#include <QApplication>
#include <QLineEdit>
#include <QThread>

#include <gtest/gtest.h>

#include "velkor/core/shop/global_hotkey_manager.h"
#include "xdo.h"

namespace velkor {
namespace {

using test::settle;
using test::wait_until;
using test::xdotool;

struct Counter {
    int hits = 0;
    QThread *thread = nullptr;
    void hit() {
        ++hits;
        // Recording the calling thread lets the tests check that callbacks arrive on the test's
        // own thread.
        thread = QThread::currentThread();
    }
};

class HotkeyX11 : public ::testing::Test {
protected:
    void SetUp() override {
        edit.setWindowTitle("hotkey-target");
        edit.resize(300, 40);
        edit.show();
        edit.activateWindow();
        edit.setFocus();
        // The edit has the keyboard, so its text shows whether hotkey presses still reach the
        // focused window.
        ASSERT_TRUE(wait_until([&] { return edit.isActiveWindow(); }));
    }
    // Stops the listener before the fixture's members are destroyed.
    void TearDown() override { manager.stop(); }

    QLineEdit edit;
    GlobalHotkeyManager manager;
};

TEST_F(HotkeyX11, ShiftLetterTriggersLowerCaseKeyAndStillReachesFocusedWindow) {
    Counter d;
    // The key is registered in lower case; both shift+d and d must trigger it.
    manager.register_key("d", HotkeyCallback::of(&d, &Counter::hit));
    manager.start();
    ASSERT_TRUE(manager.is_listening());

    ASSERT_TRUE(xdotool({"key", "shift+d"}));
    ASSERT_TRUE(wait_until([&] { return d.hits == 1; }));
    EXPECT_EQ(d.thread, QThread::currentThread());
    // The typed "D" shows the listener does not swallow the key.
    ASSERT_TRUE(wait_until([&] { return edit.text() == "D"; })) << edit.text().toStdString();

    ASSERT_TRUE(xdotool({"key", "d"}));
    ASSERT_TRUE(wait_until([&] { return d.hits == 2; }));
    ASSERT_TRUE(wait_until([&] { return edit.text() == "Dd"; }));
}

TEST_F(HotkeyX11, SpecialKeysTriggerNothing) {
    Counter d;
    manager.register_key("d", HotkeyCallback::of(&d, &Counter::hit));
    manager.start();
    ASSERT_TRUE(xdotool({"key", "F5", "shift", "Return", "Escape", "Left"}));
    // A marker press proves the earlier ones were processed before we look.
    ASSERT_TRUE(xdotool({"key", "d"}));
    ASSERT_TRUE(wait_until([&] { return d.hits >= 1; }));
    // A short wait after the marker lets any late callback show up before the count is checked.
    settle(100);
    EXPECT_EQ(d.hits, 1);
}

TEST_F(HotkeyX11, RebindWhileListeningTakesEffectAtOnce) {
    Counter toggle, marker;
    // Registered as "X" but triggered by a plain x press, so letter case does not matter in
    // matching.
    manager.register_key("X", HotkeyCallback::of(&toggle, &Counter::hit));
    manager.register_key("d", HotkeyCallback::of(&marker, &Counter::hit));
    manager.start();
    ASSERT_TRUE(xdotool({"key", "x"}));
    ASSERT_TRUE(wait_until([&] { return toggle.hits == 1; }));

    // The listener keeps running through the rebind.
    manager.rebind_key("X", "c", HotkeyCallback::of(&toggle, &Counter::hit));
    ASSERT_TRUE(manager.is_listening());
    // The d press after x is the marker: once it is seen, the x press has been handled too.
    ASSERT_TRUE(xdotool({"key", "x", "d"}));
    ASSERT_TRUE(wait_until([&] { return marker.hits == 1; }));
    settle(50);
    EXPECT_EQ(toggle.hits, 1);  // "x" no longer triggers
    ASSERT_TRUE(xdotool({"key", "c"}));
    ASSERT_TRUE(wait_until([&] { return toggle.hits == 2; }));
}

TEST_F(HotkeyX11, ClearRegistrationsStopsListening) {
    Counter d;
    manager.register_key("d", HotkeyCallback::of(&d, &Counter::hit));
    manager.start();
    manager.clear_registrations();
    EXPECT_FALSE(manager.is_listening());
    manager.register_key("d", HotkeyCallback::of(&d, &Counter::hit));
    // After clear_registrations the listener must be started again explicitly.
    EXPECT_FALSE(manager.is_listening());  // registering alone does not start a listener
    ASSERT_TRUE(xdotool({"key", "d"}));
    // Waits long enough for a stray callback to arrive before checking none did.
    settle(150);
    EXPECT_EQ(d.hits, 0);
}

}  // namespace
}  // namespace velkor
