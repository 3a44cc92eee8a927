#include "app/module1.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/trace.h"

// The program takes no arguments: everything it shows is built in.
int main() {
    SLIDESHOW_TRACE_MARK(main_entered);
    platform::linux::LinuxPlatform platform;
    return Module1::run_program(platform);
}
