/*
 * Checks what the slideshow presents after a normal start. One test follows the screen across the
 * first picture change and closes the program with a background click. The other reads the
 * window's X properties, by which window managers and taskbars identify it, draw its icon, ask it
 * to close and limit its size.
 */
#include "kit/window_properties.h"
#include "slideshow_test.h"

#include <algorithm>
#include <strings.h>

namespace e2e {
namespace {

class StartupTest : public SlideshowTest {};

// Picture 1 from the start, alone on black; still picture 1 at 6 s; picture 2 by 10 s.
TEST_F(StartupTest, ShowsPictureOneThenPictureTwoAtEightSeconds) {
    auto slideshow = start_slideshow();
    ASSERT_TRUE(slideshow) << slideshow.error();
    auto window = wait_for_window(*slideshow);
    ASSERT_TRUE(window) << window.error();
    // Also records where the client area lies, which the captures below rely on.
    EXPECT_TRUE(window_in_place(*window));
    ASSERT_TRUE(wait_for_frame(1));

    // Both looks keep 2 s away from the change at 8 s, so a slow machine does not blur the result.
    sleep_until(*slideshow, 6s);
    EXPECT_TRUE(shows_frame(1)) << "at 6 s";
    sleep_until(*slideshow, 10s);
    EXPECT_TRUE(shows_frame(2)) << "at 10 s";

    ASSERT_TRUE(click_client(geometry().background_in_client(2)));
    EXPECT_TRUE(ends_cleanly(*slideshow));
}

TEST_F(StartupTest, WindowPropertiesNameTheProgramAndFixItsSize) {
    auto slideshow = start_slideshow();
    ASSERT_TRUE(slideshow) << slideshow.error();
    auto window = wait_for_window(*slideshow);
    ASSERT_TRUE(window) << window.error();

    EXPECT_EQ(wm_name(x(), *window), std::optional<std::string>{"Slideshow"});
    EXPECT_EQ(utf8_property(x(), *window, "_NET_WM_NAME"), std::optional<std::string>{"Slideshow"});
    auto const window_class_hint = window_class(x(), *window);
    ASSERT_TRUE(window_class_hint);
    EXPECT_EQ(window_class_hint->instance, "slideshow");
    // The class may differ in case, so "Slideshow" passes too; the instance name above must match
    // exactly.
    EXPECT_TRUE(strcasecmp(window_class_hint->class_name.c_str(), "slideshow") == 0)
        << "class " << window_class_hint->class_name;
    EXPECT_EQ(cardinal_property(x(), *window, "_NET_WM_PID"),
              std::vector<std::uint32_t>{static_cast<std::uint32_t>(slideshow->pid())});

    auto const icon = cardinal_property(x(), *window, "_NET_WM_ICON");
    // Each image is a width, a height and then its pixels, so a 16x16 one takes 2 + 256 = 258
    // values.
    auto const sizes = icon_sizes(icon);
    ASSERT_TRUE(sizes) << "_NET_WM_ICON does not split into whole images (" << icon.size()
                       << " values)";
    auto const has_size = [&](int side) {
        return std::ranges::find(*sizes, platform::PixelSize{side, side}) != sizes->end();
    };
    EXPECT_TRUE(has_size(16)) << "no 16x16 image in _NET_WM_ICON";
    EXPECT_TRUE(has_size(32)) << "no 32x32 image in _NET_WM_ICON";
    // The top byte is alpha. The scan also meets the width and height values, but a side such as
    // 32 has a zero top byte and cannot pass for an opaque pixel.
    bool const any_opaque =
        std::ranges::any_of(icon, [](std::uint32_t argb) { return (argb >> 24) != 0; });
    EXPECT_TRUE(any_opaque) << "_NET_WM_ICON is fully transparent";

    auto const protocols = wm_protocols(x(), *window);
    EXPECT_NE(std::ranges::find(protocols, "WM_DELETE_WINDOW"), protocols.end());

    auto const hints = normal_hints(x(), *window);
    ASSERT_TRUE(hints) << "no WM_NORMAL_HINTS";
    // The flags tell which fields are set; without them the sizes below would mean nothing. Equal
    // minimum and maximum sizes are what make the window fixed.
    ASSERT_TRUE((hints->flags & PMinSize) && (hints->flags & PMaxSize))
        << "no minimum and maximum size in WM_NORMAL_HINTS";
    platform::PixelRect const client = geometry().client_on_screen();
    EXPECT_EQ(hints->min_width, client.width);
    EXPECT_EQ(hints->min_height, client.height);
    EXPECT_EQ(hints->max_width, client.width);
    EXPECT_EQ(hints->max_height, client.height);
}

} // namespace
} // namespace e2e
