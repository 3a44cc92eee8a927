#include "kit/xtest_input.h"
#include "slideshow_test.h"

#include <string>

namespace e2e {
namespace {

class HeldClickTest : public SlideshowTest {
protected:
    ::testing::AssertionResult button(bool down) {
        if (XTestFakeButtonEvent(x().display(), Button1, down ? True : False, CurrentTime) == 0)
            return ::testing::AssertionFailure() << "XTestFakeButtonEvent refused";
        XSync(x().display(), False);
        std::string const error = XConnection::take_last_error();
        if (!error.empty())
            return ::testing::AssertionFailure()
                   << (down ? "pressing" : "releasing") << " the button: " << error;
        return ::testing::AssertionSuccess();
    }

    // Presses the left button at `press` (client pixels) `since_start` after the start, holds
    // it until frame `next` comes on screen, then lets go at `release`.
    void hold_across_tick(ChildProcess const& slideshow, std::chrono::milliseconds since_start,
                          platform::PixelPoint press, int next, platform::PixelPoint release) {
        sleep_until(slideshow, since_start);
        ASSERT_TRUE(move_pointer(x(), geometry().to_screen(press)));
        ASSERT_TRUE(button(true));
        EXPECT_TRUE(shows_frame(next - 1)) << "the press came after the tick";
        EXPECT_TRUE(wait_for_frame(next));
        ASSERT_TRUE(move_pointer(x(), geometry().to_screen(release)));
        ASSERT_TRUE(button(false));
    }
};

// A client point of the background while frame `frame` shows, that frame `frame + 1`'s
// picture covers.
platform::PixelPoint under_next_picture(ScreenGeometry const& geometry, int frame) {
    platform::PixelRect const now = geometry.slot_in_client(frame);
    platform::PixelRect const next = geometry.slot_in_client(frame + 1);
    platform::PixelRect const client{0, 0, geometry.client_on_screen().width,
                                     geometry.client_on_screen().height};
    for (int y = next.y; y < next.y + next.height; y += 4) {
        for (int x = next.x; x < next.x + next.width; x += 4) {
            if (client.contains({x, y}) && !now.contains({x, y}))
                return {x, y};
        }
    }
    ADD_FAILURE() << "picture " << frame + 1 << " lies within picture " << frame;
    return {};
}

// Whether a press was on the background is decided when the button goes down, whatever a
// tick shows before it comes up; the release is judged where and when it comes up.
TEST_F(HeldClickTest, PressCountsAsItLandedWhenTheButtonWentDown) {
    auto slideshow = start_slideshow();
    ASSERT_TRUE(slideshow) << slideshow.error();
    auto window = wait_for_window(*slideshow);
    ASSERT_TRUE(window) << window.error();
    ASSERT_TRUE(wait_for_frame(1));

    // Pressed on picture 1; the 8 s tick hides it; released on the background.
    hold_across_tick(*slideshow, 7300ms, geometry().picture_centre_in_client(1), 2,
                     geometry().background_in_client(2));
    ASSERT_FALSE(slideshow->wait_for_exit(500ms))
        << "a press on the picture closed it: " << slideshow->wait_for_exit(0ms)->describe();

    // Pressed on the background; the 12 s tick puts picture 3 under the pointer; released there.
    platform::PixelPoint const covered = under_next_picture(geometry(), 2);
    hold_across_tick(*slideshow, 11300ms, covered, 3, covered);
    ASSERT_FALSE(slideshow->wait_for_exit(500ms))
        << "a release on the picture closed it: " << slideshow->wait_for_exit(0ms)->describe();
    EXPECT_TRUE(shows_frame(3));

    // Pressed on the background where the 16 s tick puts picture 4; released on the
    // background: both ends were blank when they happened, so it closes.
    hold_across_tick(*slideshow, 15300ms, under_next_picture(geometry(), 3), 4,
                     geometry().background_in_client(4));
    EXPECT_TRUE(ends_cleanly(*slideshow));
}

} // namespace
} // namespace e2e
