#pragma once

#include "kit/x_connection.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

namespace kit {

// Input made by the X server's XTEST extension: to a program it is the user's own pointer
// and keyboard. Each call waits until the server has processed the events.

::testing::AssertionResult move_pointer(XConnection const& x, platform::PixelPoint screen);

// One half of a click or key stroke, for a test that holds a button or key down.
::testing::AssertionResult button_down(XConnection const& x, unsigned int button = Button1);
::testing::AssertionResult button_up(XConnection const& x, unsigned int button = Button1);
::testing::AssertionResult key_down(XConnection const& x, KeySym key);
::testing::AssertionResult key_up(XConnection const& x, KeySym key);

// Moves the pointer to `press`, presses `button`, moves to `release` and lets go.
::testing::AssertionResult drag(XConnection const& x, platform::PixelPoint press,
                                platform::PixelPoint release, unsigned int button = Button1);

inline ::testing::AssertionResult click(XConnection const& x, platform::PixelPoint screen,
                                        unsigned int button = Button1) {
    return drag(x, screen, screen, button);
}

// Presses and releases the key that types `key`.
::testing::AssertionResult press_key(XConnection const& x, KeySym key);

} // namespace kit
