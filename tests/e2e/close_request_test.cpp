/*
 * Checks that a slideshow ends cleanly when its window is sent a delete message, which goes out
 * only after the wait for a frame succeeds.
 */
#include "kit/window_properties.h"
#include "slideshow_test.h"

namespace e2e {
namespace {

class CloseRequestTest : public SlideshowTest {};

TEST_F(CloseRequestTest, DeleteWindowMessageEndsIt) {
    auto slideshow = start_slideshow();
    ASSERT_TRUE(slideshow) << slideshow.error();
    auto window = wait_for_window(*slideshow);
    ASSERT_TRUE(window) << window.error();
    ASSERT_TRUE(wait_for_frame(1));

    send_delete_window(x(), *window);
    EXPECT_TRUE(ends_cleanly(*slideshow));
}

} // namespace
} // namespace e2e
