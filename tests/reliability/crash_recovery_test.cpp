#include "reliability_test.h"

#include <csignal>
#include <cstdio>
#include <cstring>

namespace reliability {
namespace {

struct Crash {
    char const* label;
    std::vector<int> signals; // sent in turn; the last one ends the program
};

class CrashRecoveryTest : public ReliabilityTest {};

// However the running slideshow dies, the next start finds no stale lock and comes up at
// once. While it is only stopped it still counts as running.
TEST_F(CrashRecoveryTest, NextStartRunsAtOnceAfterTheInstanceDies) {
    std::vector<Crash> const crashes{
        {"SIGKILL", {SIGKILL}},
        {"SIGSTOP then SIGKILL", {SIGSTOP, SIGKILL}},
        {"SIGTERM", {SIGTERM}},
        {"SIGSEGV", {SIGSEGV}},
    };
    use_user(2);
    for (Crash const& crash : crashes) {
        SCOPED_TRACE(crash.label);
        auto first = start_slideshow();
        ASSERT_TRUE(first) << first.error();
        auto window = wait_for_own_window(*first);
        ASSERT_TRUE(window) << window.error();
        ASSERT_TRUE(wait_for_frame(1));

        for (int signal : crash.signals) {
            ASSERT_EQ(::kill(first->pid(), signal), 0) << std::strerror(errno);
            if (signal != SIGSTOP)
                continue;
            auto meanwhile = start_slideshow();
            ASSERT_TRUE(meanwhile) << meanwhile.error();
            EXPECT_TRUE(ends_as_second_instance(*meanwhile))
                << "a start beside the stopped instance";
        }
        auto const status = first->wait_for_exit(1s);
        ASSERT_TRUE(status) << "the instance outlived " << crash.label;
        // AddressSanitizer turns SIGSEGV into a report and status 1.
        EXPECT_NE(status->describe(), kit::exited_with(0));

        auto next = start_slideshow();
        ASSERT_TRUE(next) << next.error();
        auto next_window = wait_for_own_window(*next, 2s);
        ASSERT_TRUE(next_window) << next_window.error();
        auto const came_up = next->elapsed();
        EXPECT_TRUE(window_in_place(*next_window));
        EXPECT_TRUE(wait_for_frame(1));
        std::printf("%s: the next start's window was on screen %.0f ms after its start\n",
                    crash.label, std::chrono::duration<double, std::milli>(came_up).count());

        ASSERT_TRUE(click_client(geometry().background_in_client(1)));
        EXPECT_TRUE(ends_cleanly(*next));
    }
}

} // namespace
} // namespace reliability
