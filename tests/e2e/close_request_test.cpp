#include "slideshow_test.h"

namespace e2e {
namespace {

class CloseRequestTest : public SlideshowTest {};

// What a window manager sends when the user closes the window from its title bar.
void send_delete_window(XConnection const& x, ::Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = x.atom("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(x.atom("WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(x.display(), window, False, NoEventMask, &event);
    XSync(x.display(), False);
}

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
