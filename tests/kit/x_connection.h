#pragma once

#include "kit/x11.h"

#include <memory>
#include <string>

namespace kit {

// The test's own connection to the X server. X errors on it (say, asking about a window that
// has just gone) are recorded rather than ending the test process.
class XConnection {
public:
    static platform::Result<XConnection> open(std::string const& display_name);

    Display* display() const { return m_display.get(); }
    ::Window root() const { return DefaultRootWindow(m_display.get()); }
    Atom atom(char const* name) const;

    // The text of the last X error on any connection since the previous call, or "".
    static std::string take_last_error();

private:
    struct Close {
        void operator()(Display* display) const { XCloseDisplay(display); }
    };
    std::unique_ptr<Display, Close> m_display;
};

} // namespace kit
