// The run-time error report on a Wayland desktop, in-process on a headless sway: a message
// window of the compositor's with the text drawn by Pango and Cairo and an OK button, which a
// click dismisses.
#include "desktop_session.h"
#include "kit/error_printer.h"
#include "kit/poll_until.h"
#include "kit/sway_session.h"
#include "kit/virtual_pointer.h"
#include "platform/wayland/wayland_platform.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <thread>

namespace desktop {
namespace {

// The message window's layout, in the compositor's units: a margin of 16 all round and an
// 80 x 26 button centred at the bottom.
constexpr int margin = 16;
constexpr int button_height = 26;

TEST(WaylandErrorReportTest, ShowsTheMessageUntilOkIsClicked) {
    auto session = kit::SwaySession::start();
    ASSERT_TRUE(session) << session.error();
    kit::SwaySession& sway = **session;
    auto pointer = kit::VirtualPointer::create(sway.wayland_socket(), {1280, 800});
    ASSERT_TRUE(pointer) << pointer.error();
    ASSERT_EQ(::setenv("WAYLAND_DISPLAY", sway.wayland_socket().c_str(), 1), 0);
    // A backend with no window yet, as after a failure before the slideshow's window.
    auto backend = platform::wayland::make_backend();
    ASSERT_NE(backend, nullptr) << "sway does not answer at " << sway.wayland_socket();

    std::atomic<bool> returned = false;
    std::thread report([&] {
        backend->report_error({"decoding picture 3",
                               "Premature end of JPEG file, which a long reason wraps onto "
                               "further lines of the message window"});
        returned = true;
    });
    // However the test ends, the report's thread ends with it: sway's end ends its connection.
    struct Joiner {
        std::thread& thread;
        std::atomic<bool> const& returned;
        kit::SwaySession& sway;
        ~Joiner() {
            if (!returned)
                sway.process().stop(SIGTERM);
            thread.join();
        }
    } const joiner{report, returned, sway};

    // The message, once the compositor has placed it and it is painted: white, with its text.
    std::optional<kit::SwayView> view;
    auto capture = kit::poll_until(
        [&]() -> platform::Result<kit::RgbImage> {
            auto views = sway.views();
            if (!views)
                return views.error();
            view.reset();
            for (kit::SwayView const& found : *views) {
                if (kit::is_slideshow(found) && found.title == "Slideshow")
                    view = found;
            }
            if (!view)
                return platform::Error{"waiting for the message", "not in sway's tree"};
            auto image = sway.capture_client(view->client);
            if (!image)
                return image;
            std::uint8_t const* corner = image->at(2, 2);
            if (corner[0] != 255 || corner[1] != 255 || corner[2] != 255)
                return platform::Error{"capturing the message", "not painted white yet"};
            return image;
        },
        10s, 50ms);
    ASSERT_TRUE(capture) << capture.error();
    EXPECT_TRUE(view->floating) << "a message of fixed size floats";
    EXPECT_GE(view->client.width, 240);

    // Text: dark pixels on white between the top margin and the button.
    int dark = 0;
    for (int y = margin; y < view->client.height - margin - button_height - margin; ++y) {
        for (int x = margin; x < view->client.width - margin; ++x)
            dark += capture->at(x, y)[0] < 128 ? 1 : 0;
    }
    EXPECT_GT(dark, 200) << "no text in the message window";
    EXPECT_FALSE(returned) << "the report returned before the message was dismissed";

    // A click on the middle of the button dismisses it.
    double const button_x = view->client.x + view->client.width / 2.0;
    double const button_y = view->client.y + view->client.height - margin - button_height / 2.0;
    auto const clicked = (*pointer)->click(button_x, button_y);
    ASSERT_TRUE(clicked) << clicked.error();
    EXPECT_TRUE(kit::poll_until([&] { return returned.load(); }, 3s))
        << "the message is still up after the click on OK";
    auto const left = kit::poll_until(
        [&] {
            auto views = sway.views();
            return views && views->empty();
        },
        2s);
    EXPECT_TRUE(left) << "the message window stayed";
}

} // namespace
} // namespace desktop
