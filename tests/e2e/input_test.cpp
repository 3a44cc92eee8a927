#include "kit/xtest_input.h"
#include "slideshow_test.h"

#include <X11/keysym.h>

namespace e2e {
namespace {

class InputTest : public SlideshowTest {};

// Everything a user does to the window short of a left click on its background leaves the
// slideshow running; that click ends it, and then it starts again normally.
TEST_F(InputTest, OnlyABackgroundClickEndsIt) {
    auto slideshow = start_slideshow();
    ASSERT_TRUE(slideshow) << slideshow.error();
    auto window = wait_for_window(*slideshow);
    ASSERT_TRUE(window) << window.error();
    ASSERT_TRUE(wait_for_frame(1));

    platform::PixelRect const picture = geometry().slot_in_client(1);
    platform::PixelPoint const on_picture = geometry().picture_centre_in_client(1);
    platform::PixelPoint const on_background = geometry().background_in_client(1);

    // Left clicks on the picture, its corners included; drags between picture and background.
    EXPECT_TRUE(click_client(on_picture));
    EXPECT_TRUE(click_client({picture.x, picture.y}));
    EXPECT_TRUE(click_client({picture.x + picture.width - 1, picture.y + picture.height - 1}));
    EXPECT_TRUE(drag(x(), geometry().to_screen(on_picture), geometry().to_screen(on_background)));
    EXPECT_TRUE(drag(x(), geometry().to_screen(on_background), geometry().to_screen(on_picture)));
    // Other buttons on the background: right, middle, and the wheel.
    for (unsigned int button : {2U, 3U, 4U, 5U})
        EXPECT_TRUE(click(x(), geometry().to_screen(on_background), button)) << "button " << button;
    // Keys, with the pointer over the background and over the picture.
    for (platform::PixelPoint const point : {on_background, on_picture}) {
        EXPECT_TRUE(move_pointer(x(), geometry().to_screen(point)));
        for (KeySym key :
             {KeySym{XK_Escape}, KeySym{XK_space}, KeySym{XK_Return}, KeySym{XK_q}, KeySym{XK_F1}})
            EXPECT_TRUE(press_key(x(), key)) << "keysym " << key;
    }
    // Pointer motion across the whole window and off it.
    for (int step = 0; step <= 20; ++step) {
        int const along = step * (geometry().client_on_screen().width - 1) / 20;
        EXPECT_TRUE(move_pointer(
            x(),
            geometry().to_screen({along, step * (geometry().client_on_screen().height - 1) / 20})));
    }
    EXPECT_TRUE(move_pointer(x(), {5, 5}));

    ASSERT_LT(slideshow->elapsed(), 7500ms) << "too slow to tell picture 1 from picture 2";
    EXPECT_FALSE(slideshow->wait_for_exit(300ms))
        << "it ended with " << slideshow->wait_for_exit(0ms)->describe();
    EXPECT_TRUE(shows_frame(1));

    // Just right of the picture is background.
    ASSERT_TRUE(click_client({picture.x + picture.width, picture.y + picture.height / 2}));
    EXPECT_TRUE(ends_cleanly(*slideshow));

    auto again = start_slideshow();
    ASSERT_TRUE(again) << again.error();
    auto second_window = wait_for_window(*again);
    ASSERT_TRUE(second_window) << second_window.error();
    EXPECT_TRUE(window_in_place(*second_window));
    EXPECT_TRUE(wait_for_frame(1));
    ASSERT_TRUE(click_client(on_background));
    EXPECT_TRUE(ends_cleanly(*again));
}

} // namespace
} // namespace e2e
