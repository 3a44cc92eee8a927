#include "app/module1.h"
#include "platform/posix/trace.h"
#include "platform/wayland/wayland_backend.h"
#include "platform/x11/x11_backend.h"

// The program takes no arguments: everything it shows is built in. It runs on the Wayland
// compositor the environment names when one answers there, else on the X server.
int main() {
    SLIDESHOW_TRACE_MARK(main_entered);
    if (auto display = platform::wayland::WaylandDisplay::connect_if_named()) {
        platform::wayland::WaylandBackend backend(std::move(display));
        platform::Platform platform(backend);
        return Module1::run_program(platform);
    }
    platform::x11::X11Backend backend;
    platform::Platform platform(backend);
    return Module1::run_program(platform);
}
