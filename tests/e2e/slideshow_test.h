#pragma once

#include "kit/child_process.h"
#include "kit/error_printer.h"
#include "kit/expected_frames.h"
#include "kit/x_connection.h"
#include "kit/xvfb_server.h"

#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

using namespace kit;
using namespace std::chrono_literals;

// The slideshow executable under test.
std::string slideshow_executable();

// Each test gets its own Xvfb and a connection to it, and starts the real slideshow there.
class SlideshowTest : public ::testing::Test {
protected:
    void SetUp() override;

    XConnection const& x() const { return *m_x; }
    std::string const& display_name() const { return m_xvfb->display_name(); }
    static ExpectedFrames const& frames() { return *s_frames; }
    static ScreenGeometry const& geometry() { return frames().geometry(); }

    // Starts the slideshow executable on this test's display, as this process's user or the
    // one given to run_as, at once or when `gate` opens.
    platform::Result<ChildProcess> start_slideshow(std::vector<std::string> const& arguments = {},
                                                   StartGate const* gate = nullptr);

    // Later starts run `executable` (a copy of the program that `user` can reach) as `user`.
    void run_as(Credentials user, std::string executable);

    // Waits until a slideshow window is on screen, and returns it. Fails at once if
    // `slideshow` ends meanwhile.
    platform::Result<::Window> wait_for_window(ChildProcess& slideshow,
                                               std::chrono::milliseconds timeout = 5s);

    // The window is mapped with its client area exactly where it belongs.
    ::testing::AssertionResult window_in_place(::Window window);

    platform::Result<RgbImage> capture_client();

    // The client area shows exactly frame `frame`'s picture at its place, and black elsewhere.
    ::testing::AssertionResult shows_frame(int frame);

    // Captures the client area every 20 ms until it shows `frame`, for up to `timeout`.
    ::testing::AssertionResult wait_for_frame(int frame, std::chrono::milliseconds timeout = 5s);

    // Clicks with the left button at a point of the client area.
    ::testing::AssertionResult click_client(platform::PixelPoint point);

    // The process ends with status 0 within `timeout`, and no slideshow window is left.
    ::testing::AssertionResult ends_cleanly(ChildProcess& slideshow,
                                            std::chrono::milliseconds timeout = 3s);

    // Closes this test's connection and ends its X server with `signal`.
    void stop_x_server(int signal = SIGTERM);

    // Sleeps until `since_start` after the process's exec.
    static void sleep_until(ChildProcess const& process, std::chrono::milliseconds since_start);

private:
    std::optional<XvfbServer> m_xvfb;
    std::optional<XConnection> m_x;
    std::string m_executable = slideshow_executable();
    std::optional<Credentials> m_run_as;
    static std::optional<ExpectedFrames> s_frames;
};

} // namespace e2e
