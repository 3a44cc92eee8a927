#include "kit/window_properties.h"
#include "reliability_test.h"

namespace reliability {
namespace {

class WindowCloseTest : public ReliabilityTest {
protected:
    // A client message to the window, as a window manager sends it.
    void send(::Window window, char const* type, int format, long first) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = x().atom(type);
        event.xclient.format = format;
        event.xclient.data.l[0] = first;
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(x().display(), window, False, NoEventMask, &event);
    }
    long atom(char const* name) { return static_cast<long>(x().atom(name)); }
};

// Messages that look like a close request but are not one leave the slideshow running; the
// window manager's WM_DELETE_WINDOW ends it with status 0, as a click does, however many
// come at once and whatever input comes with them.
TEST_F(WindowCloseTest, OnlyADeleteWindowRequestClosesIt) {
    use_user(16);
    auto slideshow = start_slideshow();
    ASSERT_TRUE(slideshow) << slideshow.error();
    auto window = wait_for_own_window(*slideshow);
    ASSERT_TRUE(window) << window.error();
    ASSERT_TRUE(wait_for_frame(1));

    send(*window, "WM_PROTOCOLS", 32, atom("WM_TAKE_FOCUS"));
    send(*window, "WM_PROTOCOLS", 32, atom("_NET_WM_PING"));
    send(*window, "WM_PROTOCOLS", 32, 0);
    send(*window, "WM_PROTOCOLS", 8, atom("WM_DELETE_WINDOW"));
    send(*window, "WM_PROTOCOLS", 16, atom("WM_DELETE_WINDOW"));
    send(*window, "WM_DELETE_WINDOW", 32, atom("WM_DELETE_WINDOW"));
    send(*window, "_NET_CLOSE_WINDOW", 32, 0);
    XSync(x().display(), False);
    EXPECT_FALSE(slideshow->wait_for_exit(500ms)) << "a message that is no close request ended it: "
                                                  << slideshow->wait_for_exit(0ms)->describe();
    EXPECT_TRUE(shows_frame(1));

    for (int i = 0; i < 50; ++i)
        send(*window, "WM_PROTOCOLS", 32, atom("WM_DELETE_WINDOW"));
    XSync(x().display(), False);
    auto const sent = Clock::now();
    ASSERT_TRUE(click_client(geometry().background_in_client(1)));
    ASSERT_TRUE(slideshow->wait_for_exit(1s)) << "still running 1 s after the close requests";
    std::printf("ended %.1f ms after 50 close requests\n",
                std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    EXPECT_TRUE(ends_cleanly(*slideshow, 0ms));
    EXPECT_EQ(slideshow->error_output(), "");
}

} // namespace
} // namespace reliability
