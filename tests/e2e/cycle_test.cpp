#include "slideshow_test.h"

namespace e2e {
namespace {

class CycleTest : public SlideshowTest {};

struct Sample {
    std::chrono::milliseconds at; // after the start
    int frame;
};

// Picture 1 shows for the first 8 s; then picture k from 4k s, and after picture 16 at 64 s
// picture 1 again at 68 s and picture 2 at 72 s. Each sample comes 2 s after a change.
TEST_F(CycleTest, ShowsEveryPictureInTurnAndWrapsAround) {
    std::vector<Sample> const samples{
        {2s, 1},   {10s, 2},  {14s, 3},  {18s, 4},  {22s, 5},  {26s, 6},
        {30s, 7},  {34s, 8},  {38s, 9},  {42s, 10}, {46s, 11}, {50s, 12},
        {54s, 13}, {58s, 14}, {62s, 15}, {66s, 16}, {70s, 1},  {74s, 2},
    };
    auto slideshow = start_slideshow();
    ASSERT_TRUE(slideshow) << slideshow.error();
    auto window = wait_for_window(*slideshow);
    ASSERT_TRUE(window) << window.error();
    ASSERT_TRUE(window_in_place(*window));

    for (Sample const& sample : samples) {
        sleep_until(*slideshow, sample.at);
        EXPECT_TRUE(shows_frame(sample.frame)) << "at " << sample.at.count() / 1000 << " s";
        ASSERT_TRUE(slideshow->running());
    }
    ASSERT_TRUE(click_client(geometry().background_in_client(2)));
    EXPECT_TRUE(ends_cleanly(*slideshow));
}

} // namespace
} // namespace e2e
