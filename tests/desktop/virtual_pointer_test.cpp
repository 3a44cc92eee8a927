// What a Wayland program gets as input on a headless sway, and what the tests' own pointer
// device changes: without input devices sway's seat has no pointer, so no client gets a
// wl_pointer and sway's own `seat - cursor press` reaches nobody; the virtual pointer gives the
// seat a pointer, and its clicks reach the slideshow as a mouse's do.

#include "desktop_session.h"
#include "kit/error_printer.h"
#include "kit/poll_until.h"
#include "kit/shared_copy.h"
#include "kit/sway_session.h"
#include "kit/virtual_pointer.h"

#include <iostream>
#include <wayland-client-protocol.h>

namespace desktop {
namespace {

TEST(VirtualPointerTest, GivesTheSeatAPointerWhoseClicksReachTheSlideshow) {
    kit::SharedCopy const program(slideshow_executable(), "slideshow-wayland-program");
    ASSERT_FALSE(program.path().empty()) << "cannot copy the program for another user";
    auto session = kit::SwaySession::start();
    ASSERT_TRUE(session) << session.error();
    kit::SwaySession& sway = **session;

    auto globals = kit::offered_globals(sway.wayland_socket());
    ASSERT_TRUE(globals) << globals.error();
    std::cout << "globals offered to a client:\n" << *globals;
    auto capabilities = kit::seat_capabilities(sway.wayland_socket());
    ASSERT_TRUE(capabilities) << capabilities.error();
    std::cout << "seat capabilities without input devices: " << *capabilities << "\n";
    EXPECT_EQ(*capabilities & WL_SEAT_CAPABILITY_POINTER, 0U);

    auto slideshow = sway.spawn(program.path().string(), {});
    ASSERT_TRUE(slideshow) << slideshow.error();
    // The window's place once sway has settled its frame.
    auto window = kit::poll_until(
        [&]() -> platform::Result<kit::CompositorWindow> {
            auto windows = sway.windows();
            if (!windows)
                return windows.error();
            for (kit::CompositorWindow const& found : *windows) {
                if (found.app_id == SLIDESHOW_APP_ID)
                    return found;
            }
            return platform::Error{"waiting for the slideshow window", "not in sway's tree"};
        },
        5s, 50ms);
    ASSERT_TRUE(window) << window.error() << "\n" << slideshow->error_output();
    kit::ScreenGeometry const& geometry = expected_frames().geometry();
    platform::PixelPoint const background = geometry.background_in_client(1);
    // At scale 1, the output's pixels are its units.
    int const at_x = window->client.x + background.x;
    int const at_y = window->client.y + background.y;
    std::string const x = std::to_string(at_x);
    std::string const y = std::to_string(at_y);

    // sway's own cursor, moved and pressed over the background: no client hears of it.
    for (std::vector<std::string> const& command :
         {std::vector<std::string>{"swaymsg", "seat", "-", "cursor", "set", x, y},
          {"swaymsg", "seat", "-", "cursor", "press", "button1"},
          {"swaymsg", "seat", "-", "cursor", "release", "button1"}}) {
        auto done = sway.run(command);
        ASSERT_TRUE(done) << done.error();
    }
    EXPECT_FALSE(slideshow->wait_for_exit(500ms)) << "sway's own click reached the slideshow";

    // The virtual pointer: the seat has a pointer, and a click on the background ends it.
    auto pointer = kit::VirtualPointer::create(sway.wayland_socket(), {1280, 800});
    ASSERT_TRUE(pointer) << pointer.error();
    capabilities = kit::seat_capabilities(sway.wayland_socket());
    ASSERT_TRUE(capabilities) << capabilities.error();
    std::cout << "seat capabilities with the virtual pointer: " << *capabilities << "\n";
    EXPECT_NE(*capabilities & WL_SEAT_CAPABILITY_POINTER, 0U);
    // The program asks for its pointer when the seat tells it of one, and a click that sway
    // handles before that request reaches no pointer of the program's: on a busy machine the
    // first click can come too soon. So the click is repeated, a second apart, three times.
    auto status = slideshow->wait_for_exit(0ms);
    for (int click = 0; click < 3 && !status; ++click) {
        auto const clicked = (*pointer)->click(at_x + 0.5, at_y + 0.5);
        ASSERT_TRUE(clicked) << clicked.error();
        status = slideshow->wait_for_exit(1s);
    }
    ASSERT_TRUE(status) << "the slideshow still runs after three clicks a second apart";
    EXPECT_EQ(status->describe(), kit::exited_with(0)) << slideshow->error_output();
}

} // namespace
} // namespace desktop
