#include "app/module1.h"
#include "platform/win32/win32_backend.h"

#include <windows.h>

// The command line is not read: "/s", "/p 1234", "/c" or anything else runs the same
// slideshow.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show_command) {
    platform::win32::Win32Backend backend(instance, show_command);
    platform::Platform platform(backend);
    return Module1::run_program(platform);
}
