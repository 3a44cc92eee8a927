#include "slideshow_test.h"

namespace e2e {
namespace {

class DestroyedWindowTest : public SlideshowTest {};

// Another client destroys the slideshow's window, as `xdotool windowclose` does: the program
// ends as after a close, with its lock, so that the next start shows the slideshow again.
TEST_F(DestroyedWindowTest, WindowDestroyedByAnotherClientEndsIt) {
    auto slideshow = start_showing_picture_one();
    ASSERT_TRUE(slideshow) << slideshow.error();

    XDestroyWindow(x().display(), slideshow->window);
    XSync(x().display(), False);
    EXPECT_TRUE(ends_cleanly(slideshow->process, 1s));
    EXPECT_EQ(slideshow->process.error_output(), "");

    auto again = start_showing_picture_one();
    ASSERT_TRUE(again) << again.error();
    ASSERT_TRUE(click_client(geometry().background_in_client(1)));
    EXPECT_TRUE(ends_cleanly(again->process));
}

} // namespace
} // namespace e2e
