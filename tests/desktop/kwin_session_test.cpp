// The kit's headless KWin with the real program on it: its window as KWin's script reports it,
// the client area as ScreenShot2 captures it (picture 1 to the pixel, at fractional and whole
// scales), a click of the fake pointer on the background, and KWin's own close of the window,
// each of which ends the program with status 0.

#include "desktop_session.h"
#include "kit/error_printer.h"
#include "kit/kwin_session.h"
#include "kit/poll_until.h"
#include "kit/shared_copy.h"
#include "platform/wayland/surface_scale.h"

#include <cmath>
#include <filesystem>
#include <iostream>
#include <linux/input-event-codes.h>
#include <unistd.h>

namespace desktop {
namespace {

namespace fs = std::filesystem;

// Runs the program as a child process of the test, on a KWin session the test owns, and judges it
// from outside: by KWin's window list, by captured pixels and by its exit status. Each test calls
// start() once, which fills m_session and then m_slideshow and hands back the program's window or
// an error for the test to assert on. The tests then act through m_session and finish with
// ends_cleanly(), which waits on m_slideshow. TearDown() prints what both wrote if the test
// failed, and releases them.
class KWinSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip leaves the test body out, but TearDown() still runs, so it has to cope with a
        // session and a program that were never started.
        if (auto missing = kit::kwin_missing())
            GTEST_SKIP() << *missing;
        ASSERT_FALSE(m_program.path().empty()) << "cannot copy the program for another user";
    }

    void TearDown() override {
        if (m_slideshow && HasFailure())
            std::cout << "the slideshow (" << (m_slideshow->running() ? "running" : "ended")
                      << ") wrote:\n"
                      << m_slideshow->standard_output() << m_slideshow->error_output();
        if (m_session && HasFailure())
            std::cout << "KWin's log:\n" << m_session->log();
        // The program goes before the compositor it is a client of, and its folder is removed only
        // once both are gone.
        m_slideshow.reset();
        m_session.reset();
        std::error_code ignored;
        // A folder that was there before the program started belongs to someone else and stays.
        // With the error code passed, a removal that fails neither throws nor fails the test.
        if (!m_lock_folder.empty() && !m_lock_folder_existed)
            fs::remove_all(m_lock_folder, ignored);
    }

    // Starts KWin at `scale` and the program on it, as the session's user; returns its window.
    platform::Result<kit::CompositorWindow> start(double scale) {
        auto session = kit::start_kwin({.units = {1280, 800}, .scale = scale});
        if (!session)
            return session.error();
        m_session = std::move(*session);
        std::cout << m_session->version() << " at scale " << scale << "\n";
        auto const& user = m_session->user();
        // The name depends on the user the program runs as, so it can be built only once the
        // session is up: uid 1000 gives /tmp/slideshow-1000. A session without a user of its own
        // means the test's own uid.
        m_lock_folder = "/tmp/slideshow-" + std::to_string(user ? user->uid : ::getuid());
        // Must be asked before the spawn below; later, a folder made by the program itself would
        // count as an old one and be left behind.
        m_lock_folder_existed = fs::exists(m_lock_folder);

        std::vector<std::string> environment = m_session->program_environment();
        for (std::string const& entry : m_session->client_environment()) {
            if (entry.starts_with("PATH=") || entry.starts_with("HOME="))
                environment.push_back(entry);
        }
        kit::SpawnOptions options;
        options.run_as = m_session->user();
        auto slideshow =
            kit::ChildProcess::spawn(m_program.path().string(), {}, environment, options);
        if (!slideshow)
            return slideshow.error();
        m_slideshow = std::move(*slideshow);
        std::optional<kit::CompositorWindow> found;
        // What is returned if no window turns up: this text, or the last error KWin gave when
        // asked for its windows.
        platform::Error missing{"waiting for the slideshow window", "not among KWin's windows"};
        kit::poll_until(
            [&] {
                auto windows = m_session->windows();
                if (!windows) {
                    missing = windows.error();
                    return false;
                }
                for (kit::CompositorWindow const& window : *windows) {
                    // Matched by process id, so a window of any other process is passed over.
                    if (window.pid == m_slideshow->pid())
                        found = window;
                }
                // Also stops when the program has ended, rather than waiting out the 10 s; the
                // code after the poll tells the two cases apart.
                return found || !m_slideshow->running();
            },
            10s, 50ms);
        if (found)
            return *found;
        // Another instance of the session's user's ends it at once.
        if (auto const ended = m_slideshow->wait_for_exit(0ms))
            return platform::Error{missing.step, "it " + ended->describe() + " without a window"};
        return missing;
    }

    ::testing::AssertionResult ends_cleanly(std::chrono::milliseconds timeout) {
        auto const status = m_slideshow->wait_for_exit(timeout);
        if (!status)
            return ::testing::AssertionFailure() << "the slideshow still runs";
        // Compares the description, so a death by signal fails just as a non-zero status does, and
        // the message carries what the program wrote to its error output.
        if (status->describe() != kit::exited_with(0))
            return ::testing::AssertionFailure()
                   << status->describe() << ": " << m_slideshow->error_output();
        return ::testing::AssertionSuccess();
    }

    // The copy is made when the fixture is constructed; SetUp() reads an empty path as a failed
    // copy.
    kit::SharedCopy m_program{slideshow_executable(), "slideshow-kwin-program"};
    std::unique_ptr<kit::CompositorSession> m_session;
    std::optional<kit::ChildProcess> m_slideshow;
    std::string m_lock_folder;
    bool m_lock_folder_existed = false;
};

class KWinScaleTest : public KWinSessionTest, public ::testing::WithParamInterface<double> {};

TEST_P(KWinScaleTest, ShowsPicture1AndAClickOnTheBackgroundEndsIt) {
    double const scale = GetParam();
    // Scale 1.25 gives 120 dpi and scale 2 gives 192.
    int const dpi = static_cast<int>(std::lround(96 * scale));
    auto expected = kit::ExpectedFrames::decode(kit::ScreenGeometry{dpi});
    ASSERT_TRUE(expected) << expected.error();
    auto window = start(scale);
    ASSERT_TRUE(window) << window.error();
    EXPECT_EQ(window->app_id, SLIDESHOW_APP_ID);
    EXPECT_EQ(window->title, "Slideshow");
    platform::PixelSize const client = {expected->geometry().client_on_screen().width,
                                        expected->geometry().client_on_screen().height};
    platform::PixelSize const shown_size{window->client.width, window->client.height};
    // The multiplication comes before the division to keep the fraction: 120 / 96 alone would be 1
    // in whole numbers, and scale 1.25 would be checked as scale 1.
    EXPECT_EQ(
        shown_size,
        platform::wayland::surface_size(client, dpi * platform::wayland::unit_scale / 96).pixels);
    std::cout << "client area " << window->client.width << "x" << window->client.height << " at ("
              << window->client.x << "," << window->client.y << ") pixels\n";

    // The window's position but the layout's size, so the capture has the dimensions of the
    // expected picture even where KWin's reported size differs from them.
    platform::PixelRect const shown{window->client.x, window->client.y, client.width,
                                    client.height};
    auto const started = kit::Clock::now();
    auto first = m_session->capture(shown);
    ASSERT_TRUE(first) << first.error();
    std::cout << "a capture takes "
              << std::chrono::duration_cast<std::chrono::milliseconds>(kit::Clock::now() - started)
                     .count()
              << " ms\n";
    // Outlives the poll so that the last image captured can be saved if it never matches.
    std::optional<kit::RgbImage> captured;
    auto const same = kit::poll_until(
        [&]() -> ::testing::AssertionResult {
            auto image = m_session->capture(shown);
            if (!image)
                return ::testing::AssertionFailure() << image.error();
            captured = std::move(*image);
            return kit::same_pixels(*captured, expected->client(1));
        },
        5s, 50ms);
    // Not fatal, so the image is still saved and the click still tried after a mismatch.
    EXPECT_TRUE(same);
    if (!same && captured)
        kit::save_ppm(*captured, "kwin_client.ppm");

    platform::PixelPoint const background = expected->geometry().background_in_client(1);
    // The pointer takes the compositor's units, not pixels. Adding a half aims at the middle of
    // the pixel: at scale 1.25, pixel 100 becomes 100.5 / 1.25 = 80.4, which scales back to 100.5,
    // well inside that pixel.
    auto moved = m_session->move_pointer((shown.x + background.x + 0.5) / scale,
                                         (shown.y + background.y + 0.5) / scale);
    ASSERT_TRUE(moved) << moved.error();
    for (bool const pressed : {true, false}) {
        auto clicked = m_session->button(BTN_LEFT, pressed);
        ASSERT_TRUE(clicked) << clicked.error();
    }
    EXPECT_TRUE(ends_cleanly(5s));
}

INSTANTIATE_TEST_SUITE_P(Scales, KWinScaleTest, ::testing::Values(1.0, 1.25, 2.0),
                         [](auto const& scale) {
                             // Test names may hold no dot, so the scale is given in hundredths:
                             // 1.25 becomes Scale125.
                             return "Scale" + std::to_string(std::lround(scale.param * 100));
                         });

TEST_F(KWinSessionTest, ItsCloseEndsIt) {
    auto window = start(1);
    ASSERT_TRUE(window) << window.error();
    EXPECT_TRUE(m_session->has_keyboard()) << "KWin's fake input before version 4";
    auto closed = m_session->close_window(window->id);
    ASSERT_TRUE(closed) << closed.error();
    EXPECT_TRUE(ends_cleanly(5s));
    // The program's exit and KWin's dropping of the window are separate events, so the list is
    // polled; a failed query counts as not yet gone.
    auto gone = kit::poll_until(
        [&] {
            auto windows = m_session->windows();
            return windows && windows->empty();
        },
        5s, 50ms);
    EXPECT_TRUE(gone) << "KWin still lists the window";
}

} // namespace
} // namespace desktop
