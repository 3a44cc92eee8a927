#include "app/module1.h"
#include "platform/linux/linux_platform.h"

// The program takes no arguments: everything it shows is built in.
int main() {
    linux_backend::LinuxPlatform platform;
    return Module1::run_program(platform);
}
