#include "slideshow_test.h"

#include <csignal>

namespace e2e {
namespace {

class LateTickTest : public SlideshowTest {};

// Each timer counts from when the tick that armed it was handled, so a tick that comes late
// delays every later picture by as much. The program is stopped across the tick due at 12 s
// and let go at 13.5 s: picture 3 then shows at 13.5 s and picture 4 at 17.5 s, not 16 s.
TEST_F(LateTickTest, LateTickDelaysTheLaterPicturesByAsMuch) {
    auto slideshow = start_slideshow();
    ASSERT_TRUE(slideshow) << slideshow.error();
    auto window = wait_for_window(*slideshow);
    ASSERT_TRUE(window) << window.error();

    sleep_until(*slideshow, 10s);
    ASSERT_TRUE(shows_frame(2));
    ASSERT_EQ(::kill(slideshow->pid(), SIGSTOP), 0);
    sleep_until(*slideshow, 13500ms);
    ASSERT_EQ(::kill(slideshow->pid(), SIGCONT), 0);

    sleep_until(*slideshow, 14500ms);
    EXPECT_TRUE(shows_frame(3)) << "the late tick shows picture 3 when it is handled";
    sleep_until(*slideshow, 16500ms);
    EXPECT_TRUE(shows_frame(3)) << "picture 4 is due 4 s after the late tick, not at 16 s";
    sleep_until(*slideshow, 18500ms);
    EXPECT_TRUE(shows_frame(4));

    ASSERT_TRUE(click_client(geometry().background_in_client(4)));
    EXPECT_TRUE(ends_cleanly(*slideshow));
}

} // namespace
} // namespace e2e
