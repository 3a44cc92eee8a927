#include "child_process.h"
#include "slideshow_test.h"
#include "x_connection.h"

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
        struct stat info {};
        if (::stat(socket.c_str(), &info) == 0 || ::stat(lock.c_str(), &info) == 0)
            continue;
        if (!XConnection::open(":" + digits))
            return ":" + digits;
    }
    return std::nullopt;
}

struct NoDisplayCase {
    char const* label;
    bool set_display; // to a display number no server answers
};

void PrintTo(NoDisplayCase const& no_display, std::ostream* out) {
    *out << no_display.label;
}

class ErrorReportTest : public ::testing::TestWithParam<NoDisplayCase> {};

// Without a display the program says what failed on one line of stderr and exits 1.
TEST_P(ErrorReportTest, ReportsOneLineAndExitsOne) {
    std::optional<std::string> display;
    if (GetParam().set_display) {
        display = unused_display();
        ASSERT_TRUE(display) << "no unused display number";
    }
    auto slideshow = ChildProcess::spawn(slideshow_executable(), {}, environment_for(display));
    ASSERT_TRUE(slideshow) << slideshow.error();
    auto const status = slideshow->wait_for_exit(2s);
    ASSERT_TRUE(status) << "still running 2 s after start";
    EXPECT_EQ(status->describe(), exited_with(1));
    std::string const report = slideshow->error_output();
    EXPECT_TRUE(report.starts_with("slideshow: ")) << "stderr: \"" << report << "\"";
    EXPECT_TRUE(report.ends_with("\n")) << "stderr: \"" << report << "\"";
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << "stderr: \"" << report << "\"";
    EXPECT_EQ(slideshow->standard_output(), "");
}

INSTANTIATE_TEST_SUITE_P(NoDisplay, ErrorReportTest,
                         ::testing::Values(NoDisplayCase{"DisplayUnset", false},
                                           NoDisplayCase{"DisplayWithoutServer", true}),
                         [](auto const& param_info) {
                             return std::string{param_info.param.label};
                         });

} // namespace
} // namespace e2e
