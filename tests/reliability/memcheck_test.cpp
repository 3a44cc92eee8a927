#include "reliability_test.h"

#include <cstdio>

namespace reliability {
namespace {

class MemcheckTest : public ReliabilityTest {};

// One whole cycle under valgrind's memcheck, ended by a background click: no invalid access,
// no use of uninitialised memory, and no block definitely or indirectly lost at the end.
TEST_F(MemcheckTest, WholeCycleRunsCleanUnderMemcheck) {
    use_user(14);
    run_as(user(), SLIDESHOW_VALGRIND);
    auto slideshow = start_slideshow(
        {"--tool=memcheck", "--leak-check=full", "--show-leak-kinds=definite,indirect",
         "--errors-for-leak-kinds=definite,indirect", "--error-exitcode=99", "--track-origins=yes",
         shared_executable()});
    ASSERT_TRUE(slideshow) << slideshow.error();
    auto window = wait_for_own_window(*slideshow, 30s);
    ASSERT_TRUE(window) << window.error();

    // Picture 1, every other picture in turn, and picture 1 again.
    ASSERT_TRUE(wait_for_frame(1, 10s));
    for (int frame = 2; frame <= platform::frame_count; ++frame)
        ASSERT_TRUE(wait_for_frame(frame, 10s)) << "while waiting for picture " << frame;
    ASSERT_TRUE(wait_for_frame(1, 10s)) << "after picture 16";

    ASSERT_TRUE(click_client(geometry().background_in_client(1)));
    auto const status = slideshow->wait_for_exit(60s);
    ASSERT_TRUE(status) << "still running under memcheck a minute after the click";
    std::string const report = slideshow->error_output();
    EXPECT_EQ(status->describe(), kit::exited_with(0)) << report;
    EXPECT_NE(report.find("ERROR SUMMARY: 0 errors"), std::string::npos) << report;
    // The summary lines, for the record.
    for (char const* line : {"in use at exit", "total heap usage", "definitely lost",
                             "indirectly lost", "possibly lost", "still reachable"}) {
        auto const at = report.find(line);
        if (at != std::string::npos)
            std::printf("%s\n", report.substr(at, report.find('\n', at) - at).c_str());
    }
}

} // namespace
} // namespace reliability
