#pragma once

#include "platform/platform.h"
#include "slideshow/form1.h"

#include <memory>

namespace Module1 {

// The program's entry procedure. Lets one instance run: returns no window when another
// instance of the program is running, else creates and shows Form1 and returns it. The
// caller hands the window to the platform's event loop.
platform::Result<std::unique_ptr<slideshow::Form1>> Main(platform::Platform& platform);

// Runs the whole program on `platform`: Main, then the event loop until the window closes.
// Any refused platform call, and any exception, becomes the run-time error report. Returns the
// exit status.
int run_program(platform::Platform& platform);

} // namespace Module1
