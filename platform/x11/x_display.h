#pragma once

#include "platform/result.h"
#include "platform/unique_handle.h"
#include "platform/x11/xlib.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform::x11 {

// The connection to the X server. X errors arrive asynchronously, so they are recorded (the
// first one since the last check) instead of ending the process as Xlib would by default;
// the owner turns a recorded error into an Error at the points it checks. Losing the
// connection ends the process with a report line, since Xlib cannot go on after it.
class XDisplay {
public:
    // Connects to the display Xlib names (from $DISPLAY).
    static platform::Result<std::unique_ptr<XDisplay>> open();

    XDisplay(XDisplay const&) = delete;
    XDisplay& operator=(XDisplay const&) = delete;

    Display* get() const { return m_display.get(); }
    int screen() const { return XDefaultScreen(get()); }
    Window root() const { return XRootWindow(get(), screen()); }

    // Waits until the server has handled every request so far; the first X error any of
    // them raised fails `step`.
    platform::Outcome sync(std::string const& step);

    // Fails `step` with an X error already received, without a round trip.
    platform::Outcome check(std::string const& step);

    // Waits until the server has handled every request so far and tells whether any raised
    // an X error, forgetting it: for requests whose failure the caller handles itself.
    bool sync_and_forget_error();

    Atom atom(char const* name) const;

    // Interns `names` in one round trip; Xlib keeps them, so that atom() and Xlib's own
    // look-ups of these names then need none.
    void intern_atoms(std::span<char const* const> names) const;

private:
    struct ConnectionTraits {
        using Handle = Display*;
        static Handle invalid() { return nullptr; }
        static void close(Handle display) { XCloseDisplay(display); }
    };

    explicit XDisplay(Display* display) : m_display(display) {}

    UniqueHandle<ConnectionTraits> m_display;
};

} // namespace platform::x11
