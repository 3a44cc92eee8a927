#include "kit/process_stats.h"
#include "reliability_test.h"

#include <cstdio>
#include <cstdlib>

namespace reliability {
namespace {

constexpr auto cycle = 64s;
// Where each sample falls in its cycle: 2 s into picture 16's turn.
constexpr auto sample_phase = 2s;
// The slack of "the same": a few pages, for what the C library and Xlib keep in their caches.
constexpr long noise_kib = 16;

int cycles_to_run() {
    char const* const text = std::getenv("SLIDESHOW_RSS_CYCLES");
    int const cycles = text != nullptr ? std::atoi(text) : 2;
    return cycles >= 2 ? cycles : 2;
}

class MemoryTest : public ReliabilityTest {};

// Cycle after cycle the program's resident memory and open files stay as they were at the
// end of the first cycle. SLIDESHOW_RSS_CYCLES sets the number of cycles (2 by default).
TEST_F(MemoryTest, ResidentMemoryStaysFlatOverCycles) {
#ifdef SLIDESHOW_SANITIZED
    GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine: resident memory tells "
                    "nothing here";
#endif
    int const cycles = cycles_to_run();
    use_user(13);
    auto slideshow = start_slideshow();
    ASSERT_TRUE(slideshow) << slideshow.error();
    auto window = wait_for_own_window(*slideshow);
    ASSERT_TRUE(window) << window.error();
    ASSERT_TRUE(wait_for_frame(1));

    std::vector<kit::ProcessSample> samples;
    for (int n = 1; n <= cycles; ++n) {
        sleep_until(*slideshow, std::chrono::duration_cast<std::chrono::milliseconds>(
                                    n * cycle + sample_phase));
        auto sample = kit::sample_process(slideshow->pid());
        ASSERT_TRUE(sample) << sample.error();
        EXPECT_TRUE(shows_frame(16)) << "cycle " << n;
        std::printf("after cycle %d: resident %ld KiB (shared memory %ld KiB), %d open files, "
                    "%.1f ms of CPU\n",
                    n, sample->resident_kib, sample->shared_memory_kib, sample->open_files,
                    std::chrono::duration<double, std::milli>(sample->cpu_time).count());
        std::fflush(stdout);
        samples.push_back(*sample);
    }
    kit::ProcessSample const& first = samples.front();
    for (std::size_t n = 1; n < samples.size(); ++n) {
        EXPECT_LE(samples[n].resident_kib, first.resident_kib + noise_kib) << "cycle " << n + 1;
        EXPECT_EQ(samples[n].open_files, first.open_files) << "cycle " << n + 1;
    }
    ASSERT_TRUE(click_client(geometry().background_in_client(16)));
    EXPECT_TRUE(ends_cleanly(*slideshow));
}

} // namespace
} // namespace reliability
