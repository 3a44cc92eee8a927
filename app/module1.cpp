/*
 * Starts the slideshow and turns the outcome into an exit status: failed results travel up to
 * run_window, which reports them and owns the form while the event loop runs, and exceptions are
 * caught one level higher in run_program.
 */
#include "app/module1.h"

namespace Module1 {

using platform::InstanceTest;

platform::Result<std::unique_ptr<slideshow::Form1>> Main(platform::Platform& platform) {
    auto instance = platform.test_previous_instance();
    if (!instance)
        return instance.error();
    if (*instance == InstanceTest::AnotherInstanceRunning)
        return std::unique_ptr<slideshow::Form1>{};
    auto form = slideshow::Form1::create(platform);
    if (!form)
        return form.error();
    if (auto status = (*form)->show(); !status)
        return status.error();
    return form;
}

namespace {

constexpr int exit_success = 0;
constexpr int exit_failure = 1;

int run_window(platform::Platform& platform) {
    auto form = Main(platform);
    if (!form) {
        platform.report_error(form.error());
        return exit_failure;
    }
    // A null form inside a successful result means another instance is running, so the program
    // ends with status 0 and no error report.
    if (!*form)
        return exit_success;
    if (auto status = platform.run_event_loop(**form); !status) {
        platform.report_error(status.error());
        return exit_failure;
    }
    return exit_success;
}

} // namespace

// A failure the platform did not turn into an Error (a failed allocation, a library's
// exception) ends the program with the same report.
int run_program(platform::Platform& platform) {
    // Declared outside the try block so that the handler can still use it.
    char const* const step = "running the slideshow";
    try {
        return run_window(platform);
    } catch (...) {
        platform.report_error(platform::current_exception_error(step));
    }
    return exit_failure;
}

} // namespace Module1
