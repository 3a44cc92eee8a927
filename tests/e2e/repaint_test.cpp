#include "slideshow_test.h"

namespace e2e {
namespace {

class RepaintTest : public SlideshowTest {};

// A white window of this test's own, put over part of the screen without a window manager.
class Cover {
public:
    Cover(XConnection const& x, platform::PixelRect area) : m_x(x) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = WhitePixel(x.display(), DefaultScreen(x.display()));
        m_window =
            XCreateWindow(x.display(), x.root(), area.x, area.y, static_cast<unsigned>(area.width),
                          static_cast<unsigned>(area.height), 0, CopyFromParent, InputOutput,
                          nullptr, CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(x.display(), m_window);
        XSync(x.display(), False);
    }
    Cover(Cover const&) = delete;
    Cover& operator=(Cover const&) = delete;
    ~Cover() {
        XDestroyWindow(m_x.display(), m_window);
        XSync(m_x.display(), False);
    }

private:
    XConnection const& m_x;
    ::Window m_window = 0;
};

// The X server keeps no copy of a covered window: what reappears, the program paints again.
TEST_F(RepaintTest, UncoveredPartsArePaintedAgain) {
    auto slideshow = start_slideshow();
    ASSERT_TRUE(slideshow) << slideshow.error();
    auto window = wait_for_window(*slideshow);
    ASSERT_TRUE(window) << window.error();
    ASSERT_TRUE(wait_for_frame(1));

    // Over the whole window, then over part of the picture and part of the background.
    for (platform::PixelRect const area :
         {platform::PixelRect{0, 0, 1280, 800}, platform::PixelRect{150, 300, 300, 200}}) {
        {
            Cover const cover(x(), area);
            EXPECT_FALSE(shows_frame(1)) << "the cover did not cover";
        }
        EXPECT_TRUE(wait_for_frame(1, 2s));
    }
    ASSERT_LT(slideshow->elapsed(), 7500ms) << "too slow to tell picture 1 from picture 2";
    ASSERT_TRUE(click_client(geometry().background_in_client(1)));
    EXPECT_TRUE(ends_cleanly(*slideshow));
}

} // namespace
} // namespace e2e
