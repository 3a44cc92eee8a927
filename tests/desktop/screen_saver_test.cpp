// The slideshow as the screen saver of an X session: xss-lock starts it when the X server's
// screen saver activates (`xset s activate`, as after `xset s <seconds>` of idleness), on a
// private Xvfb. The window comes up with picture 1 in place; a second activation while it runs
// leaves that one window and that one process.
//
// With no login session to talk to, xss-lock aborts right after it has started the program;
// the slideshow then goes on by itself, and this test, made the reaper of orphans, waits for
// it. A second activation needs a locker again, so a new xss-lock is started for it, as a
// session restarts its locker.

#include "desktop_session.h"
#include "kit/error_printer.h"
#include "kit/poll_until.h"
#include "kit/screen_capture.h"
#include "kit/window_properties.h"
#include "kit/xvfb_server.h"

#include <thread>

namespace desktop {
namespace {

class ScreenSaverTest : public ::testing::Test {
protected:
    void SetUp() override {
        adopt_orphans();
        auto server = kit::XvfbServer::start();
        ASSERT_TRUE(server) << server.error();
        m_xvfb = std::move(*server);
        auto connection = kit::XConnection::open(m_xvfb->display_name());
        ASSERT_TRUE(connection) << connection.error();
        m_x = std::move(*connection);
    }

    void TearDown() override {
        m_x.reset();
        m_xvfb.reset();
        reap_orphans();
    }

    // A locker that starts the slideshow when the screen saver activates.
    platform::Result<kit::ChildProcess> start_locker() {
        return kit::ChildProcess::spawn(XSS_LOCK_EXECUTABLE, {"--", slideshow_executable()},
                                        kit::environment_for(m_xvfb->display_name()));
    }

    // Activates the X server's screen saver, and repeats that every second until a slideshow
    // window shows: a locker just started may not listen yet.
    platform::Result<::Window> activate_until_window() {
        auto const deadline = kit::Clock::now() + 10s;
        for (;;) {
            auto activated = run_command({XSET_EXECUTABLE, "s", "activate"}, display());
            if (!activated)
                return activated.error();
            auto window = wait_for_slideshow_window(*m_x, 1s);
            if (window || kit::Clock::now() >= deadline)
                return window;
        }
    }

    ::testing::AssertionResult shows_picture_1_in_place(::Window window) {
        auto const place = kit::window_place(*m_x, window);
        if (!place || place->client != expected_frames().geometry().client_on_screen())
            return ::testing::AssertionFailure() << "the client area is not where it belongs";
        return kit::poll_until(
            [&]() -> ::testing::AssertionResult {
                auto capture =
                    kit::capture_screen(*m_x, expected_frames().geometry().client_on_screen());
                if (!capture)
                    return ::testing::AssertionFailure() << capture.error();
                return kit::same_pixels(*capture, expected_frames().client(1));
            },
            5s);
    }

    std::string const& display() const { return m_xvfb->display_name(); }
    kit::XConnection const& x() const { return *m_x; }

private:
    std::optional<kit::XvfbServer> m_xvfb;
    std::optional<kit::XConnection> m_x;
};

TEST_F(ScreenSaverTest, ActivationStartsTheSlideshowOnce) {
    // Only an activation starts it.
    auto locker = start_locker();
    ASSERT_TRUE(locker) << locker.error();
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(kit::slideshow_windows(x()).empty()) << "a window before any activation";

    auto window = activate_until_window();
    ASSERT_TRUE(window) << window.error();
    EXPECT_TRUE(shows_picture_1_in_place(*window));
    auto const pid = window_pid(x(), *window);
    ASSERT_TRUE(pid) << "the window has no _NET_WM_PID";
    EXPECT_EQ(running_slideshows(), std::vector<pid_t>{*pid});

    // Again while it runs, with a locker listening; the second slideshow ends at once.
    if (!locker->running()) {
        locker = start_locker();
        ASSERT_TRUE(locker) << locker.error();
        std::this_thread::sleep_for(1s);
    }
    auto activated = run_command({XSET_EXECUTABLE, "s", "activate"}, display());
    ASSERT_TRUE(activated) << activated.error();
    std::this_thread::sleep_for(2s);
    auto const windows = kit::slideshow_windows(x());
    EXPECT_EQ(windows, std::vector<::Window>{*window});
    EXPECT_EQ(running_slideshows(), std::vector<pid_t>{*pid});
    EXPECT_TRUE(shows_picture_1_in_place(*window)) << "picture 1 stays for its first 8 s";

    kit::send_delete_window(x(), *window);
    EXPECT_TRUE(adopted_process_ends_cleanly(*pid, 3s));
}

} // namespace
} // namespace desktop
