#pragma once

#include "platform/result.h"
#include "platform/x11/x_display.h"

namespace platform::x11 {

// Tells the user what failed: the line "slideshow: <step>: <reason>" on stderr, then, when a
// display can be reached (`display` if open, else a new connection), a message window with
// the same text and an OK button, centred on the screen. Returns when the user dismisses it
// with OK, Return, Escape or space, or closes it. `owner`, if any, is the window the
// message belongs to.
void report_error(XDisplay* display, Window owner, platform::Error const& error);

} // namespace platform::x11
