#include "slideshow_test.h"

namespace e2e {
namespace {

class DestroyedWindowTest : public SlideshowTest {};

// Another client destroys the slideshow's window, as `xdotool windowclose` does: the program
// ends as after a close, with its lock, so that the next start shows the slideshow again.
TEST_F(DestroyedWindowTest, WindowDestroyedByAnotherClientEndsIt) {
    auto slideshow = start_slideshow();
    ASSERT_TRUE(slideshow) << slideshow.error();
    auto window = wait_for_window(*slideshow);
    ASSERT_TRUE(window) << window.error();
    ASSERT_TRUE(wait_for_frame(1));

    XDestroyWindow(x().display(), *window);
    XSync(x().display(), False);
    EXPECT_TRUE(ends_cleanly(*slideshow, 1s));
    EXPECT_EQ(slideshow->error_output(), "");

    auto again = start_slideshow();
    ASSERT_TRUE(again) << again.error();
    auto second_window = wait_for_window(*again);
    ASSERT_TRUE(second_window) << second_window.error();
    EXPECT_TRUE(wait_for_frame(1));
    ASSERT_TRUE(click_client(geometry().background_in_client(1)));
    EXPECT_TRUE(ends_cleanly(*again));
}

} // namespace
} // namespace e2e
