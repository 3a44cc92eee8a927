// The slideshow's own frame on a compositor that draws none: on a headless Mutter, the window
// has a title bar above its client area (libdecor's), with the title and a close button, and
// that close button ends the program as the compositor's close does. The behaviour suite runs
// everything else on Mutter (Mutter/...).

#include "desktop_session.h"
#include "kit/compositor_session.h"
#include "kit/error_printer.h"
#include "kit/mutter_session.h"
#include "kit/poll_until.h"
#include "kit/shared_copy.h"

#include <iostream>
#include <linux/input-event-codes.h>

namespace desktop {
namespace {

class MutterFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto const missing = kit::mutter_missing())
            GTEST_SKIP() << *missing;
        ASSERT_FALSE(m_program.path().empty()) << "cannot copy the program for another user";
        auto session = kit::start_mutter();
        ASSERT_TRUE(session) << session.error();
        m_session = std::move(*session);
        auto slideshow = m_session->spawn(m_program.path().string(), {});
        ASSERT_TRUE(slideshow) << slideshow.error();
        m_slideshow = std::move(*slideshow);

        // The window, once picture 1 shows in its client area.
        platform::PixelRect const layout = expected_frames().geometry().client_on_screen();
        auto window = kit::poll_until(
            [&]() -> platform::Result<kit::CompositorWindow> {
                auto windows = m_session->windows();
                if (!windows)
                    return windows.error();
                if (windows->size() != 1)
                    return platform::Error{"waiting for the slideshow's window",
                                           std::to_string(windows->size()) + " windows shown"};
                kit::CompositorWindow const found = windows->front();
                auto captured =
                    m_session->capture(kit::client_of(found, {layout.width, layout.height}));
                if (!captured)
                    return captured.error();
                if (auto same = kit::same_pixels(*captured, expected_frames().client(1)); !same)
                    return platform::Error{"waiting for picture 1", same.message()};
                return found;
            },
            10s, 20ms);
        ASSERT_TRUE(window) << window.error() << "\n" << m_slideshow->error_output();
        m_frame = window->client;
        m_client = kit::client_of(*window, {layout.width, layout.height});
        m_title_bar = {m_frame.x, m_frame.y, m_frame.width, m_client.y - m_frame.y};
    }

    kit::SharedCopy const m_program{slideshow_executable(), "slideshow-mutter-frame"};
    std::unique_ptr<kit::CompositorSession> m_session;
    std::optional<kit::ChildProcess> m_slideshow;
    platform::PixelRect m_frame;     // the window with its frame
    platform::PixelRect m_client;    // its client area
    platform::PixelRect m_title_bar; // the frame above the client area
};

// How many pixels of `image` in `area` are light: the title's letters and the buttons' signs
// on the title bar.
int light_pixels(kit::RgbImage const& image, platform::PixelRect area) {
    int count = 0;
    for (int y = area.y; y < area.y + area.height; ++y) {
        for (int x = area.x; x < area.x + area.width; ++x) {
            std::uint8_t const* const rgb = image.at(x, y);
            count += rgb[0] > 180 && rgb[1] > 180 && rgb[2] > 180 ? 1 : 0;
        }
    }
    return count;
}

// The client area keeps the layout's size and picture 1 (checked in SetUp); above it, across
// the whole width, a title bar, its title in the middle and its buttons at the right.
TEST_F(MutterFrameTest, TitleBarAboveTheClientArea) {
    std::cout << m_session->version() << ": window " << m_frame.width << "x" << m_frame.height
              << " at (" << m_frame.x << "," << m_frame.y << "), client area " << m_client.width
              << "x" << m_client.height << " at (" << m_client.x << "," << m_client.y << ")\n";
    ASSERT_GE(m_title_bar.height, 16) << "no title bar above the client area";
    ASSERT_LE(m_title_bar.height, 64) << "the frame's top is taller than a title bar";
    EXPECT_EQ(m_client.x, m_frame.x);
    EXPECT_EQ(m_client.width, m_frame.width);

    auto bar = m_session->capture(m_title_bar);
    ASSERT_TRUE(bar) << bar.error();
    auto window = m_session->capture(m_frame);
    if (window)
        kit::save_ppm(*window, "mutter_frame.ppm");
    int const third = m_title_bar.width / 3;
    int const height = m_title_bar.height;
    int const title = light_pixels(*bar, {third, 0, third, height});
    int const buttons = light_pixels(*bar, {m_title_bar.width - height, 0, height, height});
    int const left = light_pixels(*bar, {0, 0, third, height});
    std::cout << "light pixels on the title bar: " << title << " in the middle third, " << buttons
              << " in the close button's square, " << left
              << " in the left third (the window: mutter_frame.ppm)\n";
    EXPECT_GT(title, 50) << "no title in the middle of the title bar";
    EXPECT_GT(buttons, 5) << "no close button at the right of the title bar";
    EXPECT_EQ(left, 0) << "something light at the left of the title bar";
}

// The title bar's close button, its rightmost, ends the program with status 0.
TEST_F(MutterFrameTest, CloseButtonEndsTheProgram) {
    double const scale = m_session->scale();
    double const x = m_title_bar.x + m_title_bar.width - m_title_bar.height / 2.0;
    double const y = m_title_bar.y + m_title_bar.height / 2.0;
    ASSERT_TRUE(m_session->move_pointer(x / scale, y / scale));
    ASSERT_TRUE(m_session->button(BTN_LEFT, true));
    ASSERT_TRUE(m_session->button(BTN_LEFT, false));
    auto const status = m_slideshow->wait_for_exit(3s);
    ASSERT_TRUE(status) << "the slideshow still runs 3 s after the close button's click";
    EXPECT_EQ(status->describe(), kit::exited_with(0)) << m_slideshow->error_output();
}

} // namespace
} // namespace desktop
