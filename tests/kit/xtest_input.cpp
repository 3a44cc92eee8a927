#include "kit/xtest_input.h"

#include <string>

namespace kit {

namespace {

::testing::AssertionResult synced(XConnection const& x, char const* what) {
    XSync(x.display(), False);
    std::string const error = XConnection::take_last_error();
    if (!error.empty())
        return ::testing::AssertionFailure() << what << ": " << error;
    return ::testing::AssertionSuccess();
}

} // namespace

::testing::AssertionResult move_pointer(XConnection const& x, platform::PixelPoint screen) {
    if (XTestFakeMotionEvent(x.display(), DefaultScreen(x.display()), screen.x, screen.y,
                             CurrentTime) == 0)
        return ::testing::AssertionFailure() << "XTestFakeMotionEvent refused";
    return synced(x, "moving the pointer");
}

::testing::AssertionResult drag(XConnection const& x, platform::PixelPoint press,
                                platform::PixelPoint release, unsigned int button) {
    if (auto moved = move_pointer(x, press); !moved)
        return moved;
    if (XTestFakeButtonEvent(x.display(), button, True, CurrentTime) == 0)
        return ::testing::AssertionFailure() << "XTestFakeButtonEvent refused";
    if (auto pressed = synced(x, "pressing a button"); !pressed)
        return pressed;
    if (auto moved = move_pointer(x, release); !moved)
        return moved;
    if (XTestFakeButtonEvent(x.display(), button, False, CurrentTime) == 0)
        return ::testing::AssertionFailure() << "XTestFakeButtonEvent refused";
    return synced(x, "releasing a button");
}

::testing::AssertionResult press_key(XConnection const& x, KeySym key) {
    KeyCode const code = XKeysymToKeycode(x.display(), key);
    if (code == 0)
        return ::testing::AssertionFailure() << "no key types keysym " << key;
    if (XTestFakeKeyEvent(x.display(), code, True, CurrentTime) == 0 ||
        XTestFakeKeyEvent(x.display(), code, False, CurrentTime) == 0)
        return ::testing::AssertionFailure() << "XTestFakeKeyEvent refused";
    return synced(x, "pressing a key");
}

} // namespace kit
