#include "kit/poll_until.h"
#include "kit/process_stats.h"
#include "kit/x_connection.h"
#include "reliability_test.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

namespace reliability {
namespace {

namespace fs = std::filesystem;

class LostDisplayTest : public ReliabilityTest {};

// A display number with no server behind it: no socket and no lock file.
std::optional<std::string> unused_display() {
    for (int number = 4100; number < 4200; ++number) {
        std::string const digits = std::to_string(number);
        struct stat info{};
        if (::stat(("/tmp/.X11-unix/X" + digits).c_str(), &info) == 0 ||
            ::stat(("/tmp/.X" + digits + "-lock").c_str(), &info) == 0)
            continue;
        return ":" + digits;
    }
    return std::nullopt;
}

// The run-time error report without a display: `lines` lines on stderr, each naming the
// program; status 1; no signal, no core; no output on stdout.
::testing::AssertionResult reported_failure(ChildProcess& slideshow, kit::ExitStatus const& status,
                                            std::size_t lines = 1) {
    std::string const report = slideshow.error_output();
    std::size_t count = 0;
    for (std::size_t at = 0; at < report.size();) {
        std::size_t const end = report.find('\n', at);
        if (end == std::string::npos || report.compare(at, 11, "slideshow: ") != 0)
            return ::testing::AssertionFailure() << "stderr \"" << report << "\"";
        ++count;
        at = end + 1;
    }
    if (status.describe() != kit::exited_with(1) || status.core_dumped() || count != lines)
        return ::testing::AssertionFailure()
               << "it " << status.describe() << (status.core_dumped() ? " (core dumped)" : "")
               << ", stderr \"" << report << "\"";
    if (std::string const output = slideshow.standard_output(); !output.empty())
        return ::testing::AssertionFailure() << "stdout \"" << output << "\"";
    return ::testing::AssertionSuccess();
}

// Started with no X display to reach, the program reports it on stderr and ends with
// status 1 within a second.
TEST_F(LostDisplayTest, NoDisplayEndsWithTheReportWithinASecond) {
    use_user(9);
    auto const nowhere = unused_display();
    ASSERT_TRUE(nowhere);
    struct Environment {
        char const* label;
        std::vector<std::string> variables;
    };
    std::vector<Environment> const environments{
        {"neither DISPLAY nor WAYLAND_DISPLAY", {}},
        {"only WAYLAND_DISPLAY", {"WAYLAND_DISPLAY=wayland-0"}},
        {"empty DISPLAY", {"DISPLAY="}},
        {"DISPLAY without a server", {"DISPLAY=" + *nowhere}},
        {"DISPLAY of a malformed name", {"DISPLAY=:not-a-number"}},
        {"DISPLAY of a socket path that is no socket", {"DISPLAY=/dev/null:0"}},
    };
    for (Environment const& environment : environments) {
        SCOPED_TRACE(environment.label);
        auto variables = kit::environment_for(std::nullopt);
        variables.insert(variables.end(), environment.variables.begin(),
                         environment.variables.end());
        kit::SpawnOptions as_user;
        as_user.run_as = user();
        auto slideshow = ChildProcess::spawn(shared_executable(), {}, variables, as_user);
        ASSERT_TRUE(slideshow) << slideshow.error();
        auto const status = slideshow->wait_for_exit(1s);
        ASSERT_TRUE(status) << "still running 1 s after its start";
        EXPECT_TRUE(reported_failure(*slideshow, *status));
        std::printf("%s: ended in %.0f ms: %s", environment.label,
                    std::chrono::duration<double, std::milli>(slideshow->elapsed()).count(),
                    slideshow->error_output().c_str());
    }
}

struct Loss {
    char const* label;
    int signal;
};

void PrintTo(Loss const& loss, std::ostream* out) {
    *out << loss.label;
}

class ServerLossTest : public ReliabilityTest, public ::testing::WithParamInterface<Loss> {};

// The X server dies under a running slideshow: the program ends within a second, with a
// non-zero status and the report on stderr, and spends no CPU time after the loss.
TEST_P(ServerLossTest, ServerGoneEndsTheSlideshowWithinASecond) {
    use_user(10);
    auto slideshow = start_slideshow();
    ASSERT_TRUE(slideshow) << slideshow.error();
    auto window = wait_for_own_window(*slideshow);
    ASSERT_TRUE(window) << window.error();
    ASSERT_TRUE(wait_for_frame(1));
    auto before = kit::sample_process(slideshow->pid());
    ASSERT_TRUE(before) << before.error();

    auto const lost = Clock::now();
    stop_x_server(GetParam().signal);
    auto const status = slideshow->wait_for_exit(1s);
    ASSERT_TRUE(status) << "still running 1 s after the X server ended";
    auto const took = Clock::now() - lost;
    EXPECT_TRUE(reported_failure(*slideshow, *status));
    EXPECT_NE(slideshow->error_output().find("lost the connection to the display"),
              std::string::npos);
    // Reading the hang-up, writing the report and exiting take a few milliseconds.
    auto const spent = status->cpu_time - before->cpu_time;
    EXPECT_LT(spent, 50ms) << "CPU time climbed after the loss";
    std::printf(
        "%s: ended %.1f ms after the signal to the server; %.1f ms of CPU after the loss (%.1f ms "
        "in all): %s",
        GetParam().label, std::chrono::duration<double, std::milli>(took).count(),
        std::chrono::duration<double, std::milli>(spent).count(),
        std::chrono::duration<double, std::milli>(status->cpu_time).count(),
        slideshow->error_output().c_str());
}

INSTANTIATE_TEST_SUITE_P(Signals, ServerLossTest,
                         ::testing::Values(Loss{"Killed", SIGKILL}, Loss{"Terminated", SIGTERM}),
                         [](auto const& param_info) {
                             return std::string{param_info.param.label};
                         });

// The server goes while the program shows its error message: it still ends at once, the
// report line of the first failure and one for the loss on stderr.
TEST_F(LostDisplayTest, ServerGoneDuringTheErrorMessageEndsIt) {
    use_user(11);
    // A lock directory the program refuses, so that it shows its error message.
    std::string const lock_directory = lock_directory_of(user().uid);
    fs::create_directory(lock_directory);
    fs::permissions(lock_directory, fs::perms::all);

    auto slideshow = start_slideshow();
    ASSERT_TRUE(slideshow) << slideshow.error();
    kit::poll_until([&] { return error_message_window(x()) || !slideshow->running(); }, 5s, 10ms);
    ASSERT_TRUE(error_message_window(x())) << "no error message";

    stop_x_server(SIGKILL);
    auto const status = slideshow->wait_for_exit(1s);
    ASSERT_TRUE(status) << "still running 1 s after the X server ended";
    EXPECT_TRUE(reported_failure(*slideshow, *status, 2));
}

// The server goes while the program starts: whatever it had reached, it ends within a second
// with its report.
TEST_F(LostDisplayTest, ServerGoneDuringTheStartEndsIt) {
    use_user(12);
    for (auto delay : {0ms, 2ms, 5ms, 10ms, 20ms}) {
        SCOPED_TRACE("server killed " + std::to_string(delay.count()) + " ms after the start");
        stop_x_server();
        SetUp(); // a fresh server each time
        auto slideshow = start_slideshow();
        ASSERT_TRUE(slideshow) << slideshow.error();
        std::this_thread::sleep_for(delay);
        stop_x_server(SIGKILL);
        auto const status = slideshow->wait_for_exit(1s);
        ASSERT_TRUE(status) << "still running 1 s after the X server ended";
        EXPECT_EQ(status->describe(), kit::exited_with(1)) << slideshow->error_output();
        EXPECT_TRUE(slideshow->error_output().starts_with("slideshow: "))
            << slideshow->error_output();
    }
}

} // namespace
} // namespace reliability
