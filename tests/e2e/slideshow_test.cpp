#include "slideshow_test.h"

#include "kit/screen_capture.h"
#include "kit/window_properties.h"
#include "kit/xtest_input.h"

#include <thread>

namespace e2e {

namespace {

constexpr auto poll_interval = 20ms;

} // namespace

std::string slideshow_executable() {
    return SLIDESHOW_EXECUTABLE;
}

std::optional<ExpectedFrames> SlideshowTest::s_frames;

void SlideshowTest::SetUp() {
    if (!s_frames) {
        auto decoded = ExpectedFrames::decode();
        ASSERT_TRUE(decoded) << decoded.error();
        s_frames = std::move(*decoded);
    }
    auto server = XvfbServer::start();
    ASSERT_TRUE(server) << server.error();
    m_xvfb = std::move(*server);
    auto connection = XConnection::open(m_xvfb->display_name());
    ASSERT_TRUE(connection) << connection.error();
    m_x = std::move(*connection);
}

platform::Result<ChildProcess>
SlideshowTest::start_slideshow(std::vector<std::string> const& arguments, StartGate const* gate) {
    SpawnOptions options;
    options.run_as = m_run_as;
    options.gate = gate;
    return ChildProcess::spawn(m_executable, arguments, environment_for(m_xvfb->display_name()),
                               options);
}

void SlideshowTest::run_as(Credentials user, std::string executable) {
    m_run_as = user;
    m_executable = std::move(executable);
}

platform::Result<::Window> SlideshowTest::wait_for_window(ChildProcess& slideshow,
                                                          std::chrono::milliseconds timeout) {
    std::string const step = "waiting for the slideshow window";
    auto const deadline = Clock::now() + timeout;
    for (;;) {
        for (::Window const window : slideshow_windows(x())) {
            auto const place = window_place(x(), window);
            if (place && place->viewable)
                return window;
        }
        // Ending at once with status 0 is what a second instance does.
        if (auto const status = slideshow.wait_for_exit(0ms))
            return platform::Error{step, "the slideshow " + status->describe() +
                                             " (is another one running for this user?); "
                                             "stderr \"" +
                                             slideshow.error_output() + "\""};
        if (Clock::now() >= deadline)
            return platform::Error{step, "none on screen after " + std::to_string(timeout.count()) +
                                             " ms"};
        std::this_thread::sleep_for(poll_interval);
    }
}

::testing::AssertionResult SlideshowTest::window_in_place(::Window window) {
    auto const place = window_place(x(), window);
    if (!place)
        return ::testing::AssertionFailure() << "the window's geometry is unavailable";
    platform::PixelRect const& client = place->client;
    platform::PixelRect const expected = geometry().client_on_screen();
    if (!place->viewable || client != expected)
        return ::testing::AssertionFailure()
               << "client area " << client.width << "x" << client.height << " at (" << client.x
               << "," << client.y << ")" << (place->viewable ? "" : ", not viewable")
               << "; expected " << expected.width << "x" << expected.height << " at (" << expected.x
               << "," << expected.y << ")";
    return ::testing::AssertionSuccess();
}

platform::Result<RgbImage> SlideshowTest::capture_client() {
    return capture_screen(x(), geometry().client_on_screen());
}

::testing::AssertionResult SlideshowTest::shows_frame(int frame) {
    auto capture = capture_client();
    if (!capture)
        return ::testing::AssertionFailure() << capture.error();
    auto same = same_pixels(*capture, frames().client(frame));
    if (!same)
        return ::testing::AssertionFailure()
               << "frame " << frame << " is not on screen: " << same.message();
    return same;
}

::testing::AssertionResult SlideshowTest::wait_for_frame(int frame,
                                                         std::chrono::milliseconds timeout) {
    auto const deadline = Clock::now() + timeout;
    for (;;) {
        auto shown = shows_frame(frame);
        if (shown || Clock::now() >= deadline)
            return shown;
        std::this_thread::sleep_for(poll_interval);
    }
}

::testing::AssertionResult SlideshowTest::click_client(platform::PixelPoint point) {
    return click(x(), geometry().to_screen(point));
}

::testing::AssertionResult SlideshowTest::ends_cleanly(ChildProcess& slideshow,
                                                       std::chrono::milliseconds timeout) {
    auto const status = slideshow.wait_for_exit(timeout);
    if (!status)
        return ::testing::AssertionFailure()
               << "the slideshow still runs " << timeout.count() << " ms later";
    if (status->describe() != exited_with(0))
        return ::testing::AssertionFailure() << "the slideshow " << status->describe()
                                             << "; stderr: \"" << slideshow.error_output() << "\"";
    // The server tears down a client's windows when it notices the closed connection, which
    // may come a moment after the process is gone.
    auto const deadline = Clock::now() + 1s;
    for (;;) {
        auto const left = slideshow_windows(x());
        if (left.empty())
            return ::testing::AssertionSuccess();
        if (Clock::now() >= deadline)
            return ::testing::AssertionFailure()
                   << left.size() << " slideshow window(s) left on the server";
        std::this_thread::sleep_for(poll_interval);
    }
}

void SlideshowTest::stop_x_server(int signal) {
    m_x.reset();
    if (m_xvfb)
        m_xvfb->stop(signal);
    m_xvfb.reset();
}

void SlideshowTest::sleep_until(ChildProcess const& process,
                                std::chrono::milliseconds since_start) {
    std::this_thread::sleep_until(process.started() + since_start);
}

} // namespace e2e
