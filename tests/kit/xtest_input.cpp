/*
 * Sends pointer and key events through XTEST and turns failures into GoogleTest results. The
 * public calls go through button_event, key_event or move_pointer, and these end in synced, which
 * waits for the server and collects X errors. drag and press_key chain such calls and return the
 * first failure.
 */
#include "kit/xtest_input.h"

#include <string>

namespace kit {

namespace {

::testing::AssertionResult synced(XConnection const& x, char const* what) {
    // The round trip comes first: Xlib queues requests, and an error arrives only once the server
    // has processed them.
    XSync(x.display(), False);
    std::string const error = XConnection::take_last_error();
    if (!error.empty())
        return ::testing::AssertionFailure() << what << ": " << error;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult button_event(XConnection const& x, unsigned int button, bool down) {
    // The last argument is a delay in milliseconds; CurrentTime is 0, so the event happens at
    // once.
    if (XTestFakeButtonEvent(x.display(), button, down ? True : False, CurrentTime) == 0)
        return ::testing::AssertionFailure() << "XTestFakeButtonEvent refused";
    return synced(x, down ? "pressing a button" : "releasing a button");
}

::testing::AssertionResult key_event(XConnection const& x, KeySym key, bool down) {
    KeyCode const code = XKeysymToKeycode(x.display(), key);
    // Keycode 0 means that the keyboard map has no key for the keysym.
    if (code == 0)
        return ::testing::AssertionFailure() << "no key types keysym " << key;
    if (XTestFakeKeyEvent(x.display(), code, down ? True : False, CurrentTime) == 0)
        return ::testing::AssertionFailure() << "XTestFakeKeyEvent refused";
    return synced(x, down ? "pressing a key" : "releasing a key");
}

} // namespace

::testing::AssertionResult move_pointer(XConnection const& x, platform::PixelPoint screen) {
    if (XTestFakeMotionEvent(x.display(), DefaultScreen(x.display()), screen.x, screen.y,
                             CurrentTime) == 0)
        return ::testing::AssertionFailure() << "XTestFakeMotionEvent refused";
    return synced(x, "moving the pointer");
}

::testing::AssertionResult button_down(XConnection const& x, unsigned int button) {
    return button_event(x, button, true);
}

::testing::AssertionResult button_up(XConnection const& x, unsigned int button) {
    return button_event(x, button, false);
}

::testing::AssertionResult key_down(XConnection const& x, KeySym key) {
    return key_event(x, key, true);
}

::testing::AssertionResult key_up(XConnection const& x, KeySym key) {
    return key_event(x, key, false);
}

::testing::AssertionResult drag(XConnection const& x, platform::PixelPoint press,
                                platform::PixelPoint release, unsigned int button) {
    if (auto moved = move_pointer(x, press); !moved)
        return moved;
    if (auto pressed = button_down(x, button); !pressed)
        return pressed;
    // With press equal to release, as in click, this move changes nothing and the button is let go
    // at the same point.
    if (auto moved = move_pointer(x, release); !moved)
        return moved;
    return button_up(x, button);
}

::testing::AssertionResult press_key(XConnection const& x, KeySym key) {
    if (auto pressed = key_down(x, key); !pressed)
        return pressed;
    return key_up(x, key);
}

} // namespace kit
