// The slideshow on a headless Mutter through the kit's session: its window found in Mutter's
// own account of its windows, its screen read from the screen cast, a click of the remote
// desktop's pointer on the background and Mutter's Alt+F4 each ending it cleanly.

#include "desktop_session.h"
#include "kit/error_printer.h"
#include "kit/mutter_session.h"
#include "kit/poll_until.h"
#include "kit/shared_copy.h"
#include "kit/virtual_pointer.h"

#include <algorithm>
#include <array>
#include <iostream>
#include <linux/input-event-codes.h>

namespace desktop {
namespace {

using Clock = std::chrono::steady_clock;

// Runs the program on a private Mutter session and checks it by captured pixels, input and exit
// status. start() does the shared work in a fixed order: session, program, then a wait until
// exactly one window is listed, which it stores in m_window. The tests take positions and the
// window's id from there, so nothing may use m_window before start() has succeeded. The scale test
// follows one run from the first picture through the click to the window's disappearance from the
// screen; the other closes the window through the compositor.
class MutterSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto const missing = kit::mutter_missing())
            GTEST_SKIP() << *missing;
        ASSERT_FALSE(m_program.path().empty()) << "cannot copy the program for another user";
    }

    // Starts a session at `scale` and the program on it, and waits for its one window.
    void start(double scale) {
        auto session = kit::start_mutter({.scale = scale});
        ASSERT_TRUE(session) << session.error();
        m_session = std::move(*session);
        // As the session's user, with its PATH and HOME and what leads it to the compositor.
        std::vector<std::string> environment = m_session->program_environment();
        for (std::string const& entry : m_session->client_environment()) {
            if (entry.starts_with("PATH=") || entry.starts_with("HOME="))
                environment.push_back(entry);
        }
        kit::SpawnOptions options;
        options.run_as = m_session->user();
        auto slideshow =
            kit::ChildProcess::spawn(m_program.path().string(), {}, environment, options);
        ASSERT_TRUE(slideshow) << slideshow.error();
        m_slideshow = std::move(*slideshow);
        // An error from the lambda means try again; the last one is what the failure message below
        // shows.
        auto window = kit::poll_until(
            [&]() -> platform::Result<kit::CompositorWindow> {
                auto windows = m_session->windows();
                if (!windows)
                    return windows.error();
                // No window yet and more than one are both retried, and the count goes into the
                // message.
                if (windows->size() != 1)
                    return platform::Error{"waiting for the slideshow's window",
                                           std::to_string(windows->size()) + " windows shown"};
                return windows->front();
            },
            10s, 20ms);
        if (!window) {
            // A wait of 0 ms only asks whether the program has already ended, which tells an early
            // exit from a window that is merely late.
            auto const ended = m_slideshow->wait_for_exit(0ms);
            FAIL() << window.error() << "; the program "
                   << (ended ? ended->describe() : std::string("still runs")) << "\n"
                   << m_slideshow->error_output();
        }
        // Reached only when every step above succeeded, since each failed assertion returns from
        // start().
        m_window = *window;
    }

    // Members are destroyed in reverse order: the program goes before the session it runs on, and
    // the copied executable goes last. Keep this order, as there is no TearDown() to do it.
    kit::SharedCopy const m_program{slideshow_executable(), "slideshow-mutter-program"};
    std::unique_ptr<kit::CompositorSession> m_session;
    std::optional<kit::ChildProcess> m_slideshow;
    kit::CompositorWindow m_window;
};

// The parameter is a whole number, so 96 * scale is an exact dpi: 96 at scale 1 and 192 at scale
// 2.
class MutterScaleTest : public MutterSessionTest, public ::testing::WithParamInterface<int> {};

// Picture 1 exactly where the program's layout puts it at the output's scale (96 dpi a unit),
// and a click on the background ends the program.
TEST_P(MutterScaleTest, ShowsPictureOneAndEndsOnABackgroundClick) {
    int const scale = GetParam();
    // A fatal failure inside start() returns only from start(); without this wrapper the test
    // would go on with no session or window.
    ASSERT_NO_FATAL_FAILURE(start(scale));
    std::cout << m_session->version() << ", scale " << scale << ": window W" << m_window.id
              << " at " << m_window.client.x << "," << m_window.client.y << " "
              << m_window.client.width << "x" << m_window.client.height << "\n";
    // Printed for the log at one scale only; nothing is compared with it, though failing to get
    // the list ends the test.
    if (scale == 1) {
        auto globals = kit::offered_globals(m_session->wayland_socket());
        ASSERT_TRUE(globals) << globals.error();
        std::cout << "globals offered to a client:\n" << *globals;
    }

    auto expected = kit::ExpectedFrames::decode(kit::ScreenGeometry{96 * scale});
    ASSERT_TRUE(expected) << expected.error();
    kit::RgbImage const& picture_one = expected->client(1);
    auto const shown = kit::poll_until(
        [&]() -> ::testing::AssertionResult {
            auto captured = m_session->capture(m_window.client);
            if (!captured)
                return ::testing::AssertionFailure() << captured.error();
            return kit::same_pixels(*captured, picture_one, 0);
        },
        3s, 20ms);
    // Saves the whole output rather than the window's area, so a window in the wrong place can be
    // seen too. It has to come before the assertion, which leaves the test.
    if (!shown) {
        auto output = m_session->capture(
            {0, 0, m_session->output_pixels().width, m_session->output_pixels().height});
        if (output)
            kit::save_ppm(*output, "mutter_output.ppm");
    }
    ASSERT_TRUE(shown) << m_slideshow->error_output() << " (the output: mutter_output.ppm)";

    // Timed only after the picture has matched, so the figure holds one capture and no waiting for
    // the program to draw.
    auto const before = Clock::now();
    auto whole = m_session->capture(
        {0, 0, m_session->output_pixels().width, m_session->output_pixels().height});
    auto const capture_time = Clock::now() - before;
    ASSERT_TRUE(whole) << whole.error();
    std::uint8_t const* const corner = whole->at(0, 0);
    std::uint8_t const* const centre =
        whole->at(m_session->output_pixels().width / 2, m_session->output_pixels().height / 2);
    // The channels are converted to int because a stream would write a std::uint8_t as a
    // character, not as a number.
    std::cout << "a capture of the whole output took "
              << std::chrono::duration<double, std::milli>(capture_time).count()
              << " ms; the background goes from " << int{corner[0]} << "," << int{corner[1]} << ","
              << int{corner[2]} << " in the corner to " << int{centre[0]} << "," << int{centre[1]}
              << "," << int{centre[2]} << " in the middle\n";

    platform::PixelPoint const point = expected->geometry().background_in_client(1);
    // From pixels to the compositor's units; the conversion to double keeps halves that integer
    // division would drop. The 0.25 keeps the point inside the pixel at both scales: at scale 2,
    // pixel 101 becomes 50.75, which is 101.5 in pixels; at scale 1 it becomes 101.25.
    ASSERT_TRUE(m_session->move_pointer((m_window.client.x + point.x) / double(scale) + 0.25,
                                        (m_window.client.y + point.y) / double(scale) + 0.25));
    ASSERT_TRUE(m_session->button(BTN_LEFT, true));
    ASSERT_TRUE(m_session->button(BTN_LEFT, false));
    auto const status = m_slideshow->wait_for_exit(3s);
    ASSERT_TRUE(status) << "the slideshow still runs 3 s after the click";
    EXPECT_EQ(status->describe(), kit::exited_with(0)) << m_slideshow->error_output();

    // How soon the screen cast shows the window gone: the compositor's repaint and the
    // stream's delivery.
    auto const ended = Clock::now();
    // Polled every millisecond because the time until it succeeds is itself reported, and a longer
    // interval would blur it.
    auto const gone = kit::poll_until(
        [&] {
            auto captured = m_session->capture(m_window.client);
            if (!captured)
                return false;
            // Steps through the image three bytes at a time, one pixel each. A single pixel with
            // all three channels at 0 means the window may still be showing, while 0,0,1 does not
            // count as black. The check therefore relies on the bare background having no pure
            // black in this area.
            for (std::size_t at = 0; at < captured->pixels.size(); at += 3) {
                if (std::all_of(captured->pixels.begin() + static_cast<std::ptrdiff_t>(at),
                                captured->pixels.begin() + static_cast<std::ptrdiff_t>(at + 3),
                                [](std::uint8_t channel) { return channel == 0; }))
                    return false;
            }
            return true;
        },
        2s, 1ms);
    EXPECT_TRUE(gone) << "black remains in the window's area 2 s after the program ended";
    std::cout << "the screen cast showed the window gone "
              << std::chrono::duration<double, std::milli>(Clock::now() - ended).count()
              << " ms after the program ended\n";
    // Asked once, without polling, because the wait above has already given the compositor time to
    // drop the window.
    auto windows = m_session->windows();
    ASSERT_TRUE(windows) << windows.error();
    EXPECT_TRUE(windows->empty());
}

// Names the cases Scale1 and Scale2.
INSTANTIATE_TEST_SUITE_P(Scales, MutterScaleTest, ::testing::Values(1, 2),
                         [](auto const& row) { return "Scale" + std::to_string(row.param); });

// Mutter's own close binding, Alt+F4 on the focused window, asks the program to close: it ends
// with status 0.
TEST_F(MutterSessionTest, AltF4EndsTheProgram) {
    ASSERT_NO_FATAL_FAILURE(start(1));
    // Addresses the window by the id that start() stored, so it must follow a successful start.
    ASSERT_TRUE(m_session->close_window(m_window.id));
    auto const status = m_slideshow->wait_for_exit(3s);
    // The session's log is added here because a program that is still running may never have been
    // asked to close, which its own output would not show.
    ASSERT_TRUE(status) << "the slideshow still runs 3 s after Alt+F4\n" << m_session->log();
    EXPECT_EQ(status->describe(), kit::exited_with(0)) << m_slideshow->error_output();
}

} // namespace
} // namespace desktop
