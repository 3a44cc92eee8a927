#include "platform/x11/x_display.h"

#include <X11/XKBlib.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unistd.h>

namespace platform::x11 {

using platform::Error;
using platform::Outcome;
using platform::Result;

namespace {

// The first X error since the last check. Xlib calls its error handler with no context of
// ours, so this is process-wide; the program has one connection at a time.
std::optional<std::string> first_x_error;

std::string describe(Display* display, XErrorEvent const& event) {
    char text[256] = {};
    XGetErrorText(display, event.error_code, text, sizeof text);
    std::string description = text;
    if (event.request_code < 128) {
        // Core requests have names in Xlib's error database, extension requests do not.
        char request[128] = {};
        std::string const number = std::to_string(event.request_code);
        XGetErrorDatabaseText(display, "XRequest", number.c_str(), number.c_str(), request,
                              sizeof request);
        description += std::string(" in request ") + request;
    } else {
        description += " in extension request " + std::to_string(event.request_code) + "." +
                       std::to_string(event.minor_code);
    }
    return description;
}

int record_x_error(Display* display, XErrorEvent* event) {
    if (!first_x_error)
        first_x_error = describe(display, *event);
    return 0;
}

// Xlib's contract: this handler must not return, and the connection is unusable.
int connection_lost(Display* display) {
    int const cause = errno;
    char const* name = XDisplayString(display);
    // Xlib leaves errno from its last read or write: these mean the server hung up.
    bool const hung_up = cause == 0 || cause == EPIPE || cause == ECONNRESET || cause == EAGAIN;
    std::string const reason =
        hung_up ? "the X server closed the connection" : std::string(std::strerror(cause));
    std::fprintf(stderr, "slideshow: lost the connection to the display: %s (display %s)\n",
                 reason.c_str(), name != nullptr ? name : "?");
    std::fflush(stderr);
    ::_exit(1);
}

} // namespace

Result<std::unique_ptr<XDisplay>> XDisplay::open() {
    // A write to a server that has gone would otherwise kill the process with SIGPIPE before
    // Xlib could call connection_lost, and the user would learn nothing.
    std::signal(SIGPIPE, SIG_IGN);
    XSetErrorHandler(record_x_error);
    XSetIOErrorHandler(connection_lost);
    // The program reads no text from the keyboard, and the core keyboard mapping serves the
    // keys that close the error message; without the keyboard extension, connecting takes
    // two round trips to the server fewer.
    XkbIgnoreExtension(True);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        char const* name = XDisplayName(nullptr);
        std::string const shown = name != nullptr && *name != '\0' ? name : "(none)";
        return Error{"opening the display", "cannot connect to X display \"" + shown + "\""};
    }
    first_x_error.reset();
    return std::unique_ptr<XDisplay>(new XDisplay(display));
}

Outcome XDisplay::sync(std::string const& step) {
    XSync(get(), False);
    return check(step);
}

Outcome XDisplay::check(std::string const& step) {
    if (!first_x_error)
        return Outcome::ok();
    Error error{step, std::move(*first_x_error)};
    first_x_error.reset();
    return error;
}

bool XDisplay::sync_and_forget_error() {
    XSync(get(), False);
    bool const failed = first_x_error.has_value();
    first_x_error.reset();
    return failed;
}

Atom XDisplay::atom(char const* name) const {
    return XInternAtom(get(), name, False);
}

void XDisplay::intern_atoms(std::span<char const* const> names) const {
    std::vector<char*> list;
    for (char const* name : names)
        list.push_back(const_cast<char*>(name)); // Xlib's prototype lacks the const
    std::vector<Atom> atoms(names.size());
    // A failure leaves the atoms to atom() one by one, as before.
    static_cast<void>(
        XInternAtoms(get(), list.data(), static_cast<int>(list.size()), False, atoms.data()));
}

} // namespace platform::x11
