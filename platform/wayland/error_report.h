#pragma once

#include "platform/result.h"

namespace platform::wayland {

class Toplevel;
class WaylandDisplay;

// Tells the user what failed: the line "slideshow: <step>: <reason>" on stderr, then, when a
// compositor can be reached (`display` if its connection still stands, else a new one), a
// message window with the same text and an OK button, the slideshow's window `owner` (if any)
// its parent, framed as that window is (see Toplevel). Returns when the user dismisses it with OK,
// Return, Escape or space, or closes it. The text is laid out by Pango and drawn by Cairo, loaded
// only now: where they are not installed, the line on stderr is the whole report.
void report_error(WaylandDisplay* display, Toplevel const* owner, platform::Error const& error);

} // namespace platform::wayland
