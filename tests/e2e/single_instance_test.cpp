/*
 * Starts the slideshow twice on one desktop and checks that the second process exits with status 0
 * and an empty stderr while the first still shows picture 1. Counting windows afterwards would
 * miss one that was created and destroyed in between, so the test also reads the X server's
 * creation events.
 */
#include "kit/window_properties.h"
#include "slideshow_test.h"

namespace e2e {
namespace {

class SingleInstanceTest : public SlideshowTest {};

// Whether the server announced a new top-level window since the last call.
bool top_level_window_created(XConnection const& x) {
    XSync(x.display(), False);
    bool created = false;
    XEvent event;
    // Reads the queue to its end even after a match, so that the next call sees new events only.
    while (XCheckMaskEvent(x.display(), SubstructureNotifyMask, &event))
        created = created || event.type == CreateNotify;
    return created;
}

TEST_F(SingleInstanceTest, SecondStartEndsAtOnceAndTheFirstRunsOn) {
    auto first = start_slideshow();
    ASSERT_TRUE(first) << first.error();
    auto window = wait_for_window(*first);
    ASSERT_TRUE(window) << window.error();
    ASSERT_TRUE(wait_for_frame(1));
    ASSERT_EQ(slideshow_windows(x()).size(), 1U);
    // Selected only once the first window is up; the call below then empties the queue.
    XSelectInput(x().display(), x().root(), SubstructureNotifyMask);
    top_level_window_created(x());

    auto second = start_slideshow();
    ASSERT_TRUE(second) << second.error();
    auto const status = second->wait_for_exit(1s);
    ASSERT_TRUE(status) << "the second start still runs after 1 s";
    EXPECT_EQ(status->describe(), exited_with(0));
    EXPECT_EQ(second->error_output(), "");

    EXPECT_FALSE(top_level_window_created(x())) << "the second start created a window";
    EXPECT_EQ(slideshow_windows(x()).size(), 1U);
    EXPECT_TRUE(first->running());
    EXPECT_TRUE(shows_frame(1));
    ASSERT_TRUE(click_client(geometry().background_in_client(1)));
    EXPECT_TRUE(ends_cleanly(*first));
}

} // namespace
} // namespace e2e
