#include "app/module1.h"
#include "platform/x11/trace.h"
#include "platform/x11/x11_backend.h"

// The program takes no arguments: everything it shows is built in.
int main() {
    SLIDESHOW_TRACE_MARK(main_entered);
    platform::x11::X11Backend backend;
    platform::Platform platform(backend);
    return Module1::run_program(platform);
}
