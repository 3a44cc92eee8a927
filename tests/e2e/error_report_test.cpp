/*
 * Checks how the slideshow fails when it has no X server, either from the start or because the
 * server stops later. The parameterized test spawns the program directly with a chosen display
 * environment, while the other test starts it through the shared fixture and then stops the server
 * under it. Both hand the process to the same check of exit status, stderr and stdout.
 */
#include "kit/child_process.h"
#include "kit/x_connection.h"
#include "slideshow_test.h"

#include <sys/stat.h>

namespace e2e {
namespace {

// A display number with no server behind it: no socket, no lock, and no answer.
std::optional<std::string> unused_display() {
    for (int number = 4000; number < 4100; ++number) {
        std::string const digits = std::to_string(number);
        std::string socket = "/tmp/.X11-unix/X";
        socket += digits;
        std::string lock = "/tmp/.X";
        lock += digits;
        lock += "-lock";
        struct stat info{};
        if (::stat(socket.c_str(), &info) == 0 || ::stat(lock.c_str(), &info) == 0)
            continue;
        // No files is not proof enough, since an X server can also listen on an abstract socket,
        // so a connection is tried as well.
        if (!XConnection::open(":" + digits))
            return ":" + digits;
    }
    return std::nullopt;
}

struct NoDisplayCase {
    char const* label;
    bool set_display; // to a display number no server answers
};

// GoogleTest finds this by argument-dependent lookup; without it, a failure would print the raw
// bytes of the struct, pointer included.
void PrintTo(NoDisplayCase const& no_display, std::ostream* out) {
    *out << no_display.label;
}

class ErrorReportTest : public ::testing::TestWithParam<NoDisplayCase> {};

// The run-time error report: one line on stderr naming the program, status 1, nothing else.
::testing::AssertionResult reports_one_error(ChildProcess& slideshow) {
    auto const status = slideshow.wait_for_exit(2s);
    if (!status)
        return ::testing::AssertionFailure() << "still running 2 s later";
    std::string const report = slideshow.error_output();
    // With exactly one newline, and that at the end, "slideshow: a\n" passes and "slideshow:
    // a\nb\n" fails with two.
    bool const one_line = report.starts_with("slideshow: ") && report.ends_with("\n") &&
                          std::count(report.begin(), report.end(), '\n') == 1;
    if (status->describe() != exited_with(1) || !one_line)
        return ::testing::AssertionFailure()
               << "it " << status->describe() << ", stderr \"" << report << "\"";
    if (std::string const output = slideshow.standard_output(); !output.empty())
        return ::testing::AssertionFailure() << "stdout \"" << output << "\"";
    return ::testing::AssertionSuccess() << "stderr \"" << report << "\"";
}

TEST_P(ErrorReportTest, NoDisplayReportsOneLineAndExitsOne) {
    std::optional<std::string> display;
    if (GetParam().set_display) {
        display = unused_display();
        // An empty result must stop the test here, because an empty display is what the
        // DisplayUnset case passes.
        ASSERT_TRUE(display) << "no unused display number";
    }
    auto slideshow = ChildProcess::spawn(slideshow_executable(), {}, environment_for(display));
    ASSERT_TRUE(slideshow) << slideshow.error();
    EXPECT_TRUE(reports_one_error(*slideshow));
}

INSTANTIATE_TEST_SUITE_P(NoDisplay, ErrorReportTest,
                         ::testing::Values(NoDisplayCase{"DisplayUnset", false},
                                           NoDisplayCase{"DisplayWithoutServer", true}),
                         [](auto const& param_info) {
                             // The label becomes the end of the test's name, so labels must be
                             // unique and hold only letters, digits and underscores.
                             return std::string{param_info.param.label};
                         });

class LostServerTest : public SlideshowTest {};

// The X server going away under a running slideshow is reported like any other failure.
TEST_F(LostServerTest, ServerGoneReportsOneLineAndExitsOne) {
    auto slideshow = start_showing_picture_one();
    ASSERT_TRUE(slideshow) << slideshow.error();

    stop_x_server();
    EXPECT_TRUE(reports_one_error(slideshow->process));
}

} // namespace
} // namespace e2e
