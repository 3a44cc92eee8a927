/*
 * Opens X connections and keeps the text of X errors. open installs record_error for the whole
 * process, so errors on different connections share last_error and a later one replaces an
 * earlier. take_last_error empties it, so no error is reported twice.
 */
#include "kit/x_connection.h"

#include <string>
#include <utility>

namespace kit {

namespace {

std::string last_error;

int record_error(Display* display, XErrorEvent* event) {
    char text[256] = {};
    XGetErrorText(display, event->error_code, text, sizeof text);
    last_error = std::string(text) + " (request " + std::to_string(event->request_code) + ")";
    return 0;
}

} // namespace

platform::Result<XConnection> XConnection::open(std::string const& display_name) {
    XSetErrorHandler(record_error);
    XConnection connection;
    connection.m_display.reset(XOpenDisplay(display_name.c_str()));
    if (!connection.m_display)
        return platform::Error{"connecting to X display " + display_name, "XOpenDisplay refused"};
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    // From here on an early return closes the display through connection's destructor.
    if (!XTestQueryExtension(connection.display(), &event_base, &error_base, &major, &minor))
        return platform::Error{"connecting to X display " + display_name,
                               "the server has no XTEST extension"};
    return connection;
}

Atom XConnection::atom(char const* name) const {
    // False creates the atom if the server has none by that name.
    return XInternAtom(m_display.get(), name, False);
}

std::string XConnection::take_last_error() {
    return std::exchange(last_error, std::string{});
}

} // namespace kit
