// The slideshow on a Wayland desktop, through XWayland: a headless weston with XWayland, in a
// private runtime folder. The window comes up where the compositor puts it, showing picture 1
// at its place in the client area, and ends on a close request. (The test injects no input:
// XTest events have crashed this XWayland.)

#include "desktop_session.h"
#include "kit/error_printer.h"
#include "kit/poll_until.h"
#include "kit/screen_capture.h"
#include "kit/temp_dir.h"
#include "kit/window_properties.h"

#include <csignal>
#include <iostream>
#include <string_view>
#include <unistd.h>

namespace desktop {
namespace {

class XWaylandTest : public ::testing::Test {
protected:
    void SetUp() override {
        adopt_orphans();
        ASSERT_FALSE(m_runtime_dir.path().empty()) << "no temporary directory";

        // The environment less any display of the session running the tests.
        std::vector<std::string> environment = kit::environment_for(std::nullopt);
        std::erase_if(environment, [](std::string const& entry) {
            return entry.starts_with("XDG_RUNTIME_DIR=");
        });
        environment.push_back("XDG_RUNTIME_DIR=" + m_runtime_dir.path().string());
        auto weston = kit::ChildProcess::spawn(WESTON_EXECUTABLE,
                                               {"--backend=headless-backend.so", "--xwayland",
                                                "--socket=slideshow-test", "--width=1280",
                                                "--height=800", "--idle-time=0", "--no-config"},
                                               environment);
        ASSERT_TRUE(weston) << weston.error();
        m_weston = std::move(*weston);

        // weston starts XWayland when the first X client connects; it names the display in
        // its log first.
        std::string_view const listening = "xserver listening on display :";
        std::string log;
        bool const named = kit::poll_until(
            [&] {
                log = m_weston->error_output();
                if (auto const at = log.find(listening); at != std::string::npos) {
                    auto const number = log.substr(at + listening.size());
                    auto const digits = number.find_first_not_of("0123456789");
                    if (digits != 0 && digits != std::string::npos) {
                        m_display = std::string(":").append(number, 0, digits);
                        return true;
                    }
                }
                return !m_weston->running();
            },
            10s, 50ms);
        ASSERT_TRUE(!m_display.empty() || m_weston->running()) << "weston ended:\n" << log;
        ASSERT_TRUE(named && !m_display.empty()) << "weston named no X display:\n" << log;
        auto connection = kit::XConnection::open(m_display);
        ASSERT_TRUE(connection) << connection.error() << "\nweston's log:\n" << log;
        m_x = std::move(*connection);
    }

    void TearDown() override {
        m_x.reset();
        if (m_weston) {
            ::kill(m_weston->pid(), SIGTERM);
            auto const status = m_weston->wait_for_exit(5s);
            EXPECT_TRUE(status) << "weston still runs 5 s after SIGTERM";
            m_weston.reset();
        }
        // XWayland and weston's helpers, which end with it.
        reap_orphans();
    }

    std::string m_display;
    std::optional<kit::ChildProcess> m_weston;
    std::optional<kit::XConnection> m_x;

private:
    kit::TempDir const m_runtime_dir{"slideshow-xwayland"};
};

TEST_F(XWaylandTest, WindowShowsPicture1AndClosesOnRequest) {
    auto slideshow =
        kit::ChildProcess::spawn(slideshow_executable(), {}, kit::environment_for(m_display));
    ASSERT_TRUE(slideshow) << slideshow.error();
    auto window = wait_for_slideshow_window(*m_x, 10s);
    ASSERT_TRUE(window) << window.error() << "\nslideshow: " << slideshow->error_output()
                        << "\nweston:\n"
                        << m_weston->error_output();

    // Wherever the compositor placed it, the inside has the size of the 96 dpi client area.
    auto const place = kit::window_place(*m_x, *window);
    ASSERT_TRUE(place);
    std::cout << "client area " << place->client.width << "x" << place->client.height << " at ("
              << place->client.x << "," << place->client.y << ")\n";
    EXPECT_EQ(place->client.width, expected_frames().geometry().client_on_screen().width);
    EXPECT_EQ(place->client.height, expected_frames().geometry().client_on_screen().height);

    // XWayland's root window holds nothing: the window's own contents are what is shown.
    platform::PixelRect const client{0, 0, expected_frames().geometry().client_on_screen().width,
                                     expected_frames().geometry().client_on_screen().height};
    EXPECT_TRUE(kit::poll_until(
        [&]() -> ::testing::AssertionResult {
            auto capture = kit::capture_window(*m_x, *window, client);
            if (!capture)
                return ::testing::AssertionFailure() << capture.error();
            return kit::same_pixels(*capture, expected_frames().client(1));
        },
        5s))
        << "picture 1 is not in its place";

    kit::send_delete_window(*m_x, *window);
    auto const status = slideshow->wait_for_exit(3s);
    ASSERT_TRUE(status) << "the slideshow still runs 3 s after the close request";
    EXPECT_EQ(status->describe(), kit::exited_with(0)) << slideshow->error_output();
}

} // namespace
} // namespace desktop
