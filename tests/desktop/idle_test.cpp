// The slideshow as the screen saver of a Wayland desktop, started by `swayidle timeout 3
// slideshow` as the README's recipe has it (with -d: its debug log tells when it armed the
// timeout and each time it ran the program), on each compositor of the kit's that offers the
// idle protocols swayidle uses: a headless sway, whose configuration starts swayidle as a
// user's does, and a headless KWin, whose session starts it as one of its clients (Plasma's
// autostart). swayidle runs the program in its own environment, which names the compositor: it
// comes up as a Wayland window. Everything else is read from the compositor: its windows and
// its output. Nothing shows before the idle timeout; then the slideshow's window shows picture
// 1 at its place in the client area; a second idle period while it runs leaves that one window
// and that one process; the compositor's close ends it with status 0, and nothing comes back.
// The sway session has XWayland too, as a user's has, which the program leaves alone.
//
// The sessions run as `nobody` when the tests run as root (sway refuses to run as root). The
// idle periods are ended with the tests' own pointer, which the compositor takes for a user's.

#include "desktop_session.h"
#include "kit/compositor_session.h"
#include "kit/error_printer.h"
#include "kit/poll_until.h"
#include "kit/rgb_image.h"
#include "kit/shared_copy.h"
#include "kit/sway_session.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <thread>
#include <unistd.h>

namespace desktop {
namespace {

namespace fs = std::filesystem;

constexpr int idle_seconds = 3;
// swayidle's debug log: the moment its timeouts are armed, and each time it runs a command.
constexpr std::string_view timeouts_armed = "Enable idle timeouts";
constexpr std::string_view started_slideshow = "Cmd exec slideshow";

// How many times `text` holds `part`.
std::size_t occurrences(std::string const& text, std::string_view part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The decoration sway gives a floating window, as it draws it: a title bar and borders. sway
// 1.10 lists a new window in its tree before it has decorated it: for a moment the window has
// no border there, its frame already holds the title bar's height, and its contents sit at the
// top of that frame; then the tree gives it its title bar and the contents their place below
// it. Only the latter tells where the window's contents are drawn.
constexpr std::string_view floating_decoration = "normal";

class IdleTest : public ::testing::TestWithParam<kit::Compositor> {
protected:
    void SetUp() override {
        if (auto missing = kit::compositor_missing(GetParam()))
            GTEST_SKIP() << *missing;
        adopt_orphans();
        ASSERT_FALSE(m_program.path().empty()) << "cannot copy the program for another user";
        std::vector<std::string> const arguments = {"-d", "timeout", std::to_string(idle_seconds),
                                                    "slideshow"};
        if (GetParam() == kit::Compositor::Sway) {
            kit::SwaySetup setup;
            setup.xwayland = true;
            setup.path = m_program.directory().string();
            setup.configuration = {"exec swayidle " + kit::command_line(arguments)};
            auto session = kit::SwaySession::start(setup);
            ASSERT_TRUE(session) << session.error();
            m_sway = session->get();
            m_session = std::move(*session);
        } else {
            auto session = kit::start_compositor(GetParam());
            ASSERT_TRUE(session) << session.error();
            m_session = std::move(*session);
            // The program's folder first on the session's PATH.
            std::string path = "PATH=" + m_program.directory().string();
            for (std::string const& entry : m_session->client_environment()) {
                if (entry.starts_with("PATH="))
                    path.append(":").append(std::string_view{entry}.substr(5));
            }
            auto swayidle = m_session->spawn("swayidle", arguments, {path});
            ASSERT_TRUE(swayidle) << swayidle.error();
            m_swayidle = std::move(*swayidle);
        }
        std::cout << m_session->version() << "\n";
        m_lock_folder = "/tmp/slideshow-" + std::to_string(m_session->uid());
        m_lock_folder_existed = fs::exists(m_lock_folder);
    }

    void TearDown() override {
        if (m_swayidle) {
            if (HasFailure())
                std::cout << "swayidle's log:\n" << m_swayidle->error_output();
            m_swayidle.reset();
        }
        if (m_session) {
            if (HasFailure())
                std::cout << kit::compositor_name(GetParam()) << "'s log:\n" << m_session->log();
            m_sway = nullptr;
            m_session.reset();
        }
        // The shells swayidle started the slideshow with, and on sway swayidle, which end with
        // the session.
        reap_orphans();
        std::error_code ignored;
        if (!m_lock_folder.empty() && !m_lock_folder_existed)
            fs::remove_all(m_lock_folder, ignored);
    }

    // The slideshow's windows.
    platform::Result<std::vector<kit::CompositorWindow>> slideshow_windows() {
        auto windows = m_session->windows();
        if (!windows)
            return windows.error();
        std::erase_if(*windows, [](kit::CompositorWindow const& window) {
            return !kit::is_slideshow(window);
        });
        return windows;
    }

    // sway's own view of `window`, which tells its shell and decoration.
    platform::Result<kit::SwayView> sway_view(kit::CompositorWindow const& window) {
        auto views = m_sway->views();
        if (!views)
            return views.error();
        auto const found = std::ranges::find(*views, window.id, &kit::SwayView::id);
        if (found == views->end())
            return platform::Error{"reading sway's tree",
                                   "no view " + std::to_string(window.id) + " in it"};
        return *found;
    }

    // The whole output, in its own pixels.
    platform::Result<kit::RgbImage> capture_output() {
        platform::PixelSize const size = m_session->output_pixels();
        return m_session->capture({0, 0, size.width, size.height});
    }

    // swayidle's log: on sway, in sway's, which started it.
    std::string swayidle_log() {
        return m_swayidle ? m_swayidle->error_output() : m_session->log();
    }

    bool swayidle_runs() {
        return m_session->process().running() && (!m_swayidle || m_swayidle->running());
    }

    // Waits until swayidle's log holds `line` `count` times; returns when it saw that.
    platform::Result<kit::Clock::time_point> wait_for_log(std::string_view line, std::size_t count,
                                                          std::chrono::milliseconds timeout) {
        auto const logged = [&] { return occurrences(swayidle_log(), line) >= count; };
        if (kit::poll_until([&] { return logged() || !swayidle_runs(); }, timeout) && logged())
            return kit::Clock::now();
        return platform::Error{"waiting for swayidle to log \"" + std::string(line) + "\"",
                               std::to_string(count) + " times: not in its log"};
    }

    // Waits until the compositor shows exactly one slideshow window; on sway, decorated as a
    // floating window.
    platform::Result<kit::CompositorWindow> wait_for_one_window(std::chrono::milliseconds timeout) {
        return kit::poll_until(
            [&]() -> platform::Result<kit::CompositorWindow> {
                auto windows = slideshow_windows();
                if (!windows)
                    return windows.error();
                if (windows->size() != 1)
                    return platform::Error{"waiting for the slideshow window",
                                           std::to_string(windows->size()) + " on the output"};
                if (m_sway) {
                    auto view = sway_view(windows->front());
                    if (!view)
                        return view.error();
                    if (view->border != floating_decoration)
                        return platform::Error{"waiting for the slideshow window's title bar",
                                               "its border is \"" + view->border +
                                                   "\" in sway's tree"};
                }
                return windows->front();
            },
            timeout, 50ms);
    }

    // Where the window's client area is on the output.
    static platform::PixelRect client_area(kit::CompositorWindow const& window) {
        auto const client = expected_frames().geometry().client_on_screen();
        return kit::client_of(window, {client.width, client.height});
    }

    ::testing::AssertionResult shows_picture_1_in_place(kit::CompositorWindow const& window) {
        std::optional<kit::RgbImage> captured;
        auto shown = kit::poll_until(
            [&]() -> ::testing::AssertionResult {
                auto image = m_session->capture(client_area(window));
                if (!image)
                    return ::testing::AssertionFailure() << image.error();
                captured = std::move(*image);
                return kit::same_pixels(*captured, expected_frames().client(1));
            },
            5s, 50ms);
        if (!shown && captured)
            kit::save_ppm(*captured, "idle_client.ppm");
        return shown << " (the client area: idle_client.ppm)";
    }

    std::vector<pid_t> running_slideshows() const {
        return desktop::running_slideshows(m_program.path().string());
    }

    kit::SharedCopy m_program{slideshow_executable(), "slideshow-idle-program"};
    std::unique_ptr<kit::CompositorSession> m_session;
    kit::SwaySession* m_sway = nullptr; // m_session, when it is sway's
    // swayidle, where the test starts it as a client of the session.
    std::optional<kit::ChildProcess> m_swayidle;
    std::string m_lock_folder;
    bool m_lock_folder_existed = false;
};

TEST_P(IdleTest, IdleStartsTheSlideshowOnceAndACloseRequestEndsIt) {
    // Nothing before the timeout: no window, only the compositor's background colour on the
    // whole output.
    auto armed = wait_for_log(timeouts_armed, 1, 10s);
    ASSERT_TRUE(armed) << armed.error();
    auto windows = slideshow_windows();
    ASSERT_TRUE(windows) << windows.error();
    EXPECT_TRUE(windows->empty()) << "a slideshow window before the idle timeout";
    auto idle_output = capture_output();
    ASSERT_TRUE(idle_output) << idle_output.error();
    kit::RgbImage background(idle_output->width, idle_output->height);
    for (std::size_t at = 0; at < background.pixels.size(); at += 3)
        std::copy_n(idle_output->pixels.begin(), 3,
                    background.pixels.begin() + static_cast<long>(at));
    EXPECT_TRUE(kit::same_pixels(*idle_output, background)) << "the output is not of one colour";
    EXPECT_TRUE(running_slideshows().empty());

    // After it: the native Wayland window, with picture 1 in place.
    auto const before_first = children();
    auto window = wait_for_one_window(std::chrono::seconds{idle_seconds} + 10s);
    if (!window) {
        // Another instance of the session's user's, another test's, ends it at once.
        if (auto const ended = reap_ended_orphan(0ms, before_first))
            FAIL() << window.error() << "; the slideshow "
                   << kit::ExitStatus{ended->second}.describe() << " without one";
    }
    ASSERT_TRUE(window) << window.error();
    auto const shown_after = kit::Clock::now() - *armed;
    platform::PixelRect const client = client_area(*window);
    std::cout << "window after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(shown_after).count()
              << " ms idle; client area " << client.width << "x" << client.height << " at ("
              << client.x << "," << client.y << ")\n";
    // The log is read every 20 ms, so it may be seen that much after the timeouts were armed.
    // KWin's idle timer is a Qt coarse timer, which may fire up to 5 % of its interval early.
    std::chrono::milliseconds const early =
        GetParam() == kit::Compositor::KWin ? std::chrono::milliseconds{idle_seconds * 1000} / 20
                                            : 0ms;
    EXPECT_GE(shown_after, std::chrono::seconds{idle_seconds} - early - 100ms);
    EXPECT_EQ(window->app_id, SLIDESHOW_APP_ID);
    if (m_sway) {
        auto view = sway_view(*window);
        ASSERT_TRUE(view) << view.error();
        EXPECT_EQ(view->shell, "xdg_shell");
    }
    EXPECT_EQ(window->client.width, expected_frames().geometry().client_on_screen().width);
    EXPECT_EQ(window->client.height, expected_frames().geometry().client_on_screen().height);
    EXPECT_TRUE(shows_picture_1_in_place(*window));
    EXPECT_EQ(running_slideshows(), std::vector<pid_t>{window->pid});

    // Activity, then a second idle period while it runs: swayidle starts the program again,
    // and that second one ends at once, with status 0. swayidle runs the program through a
    // shell, which passes its status on, and leaves it: this test, the reaper of orphans,
    // adopts that shell, the one child it did not have before.
    auto const known = children();
    auto moved = m_session->move_pointer(1, 1);
    ASSERT_TRUE(moved) << moved.error();
    auto second = wait_for_log(started_slideshow, 2, std::chrono::seconds{idle_seconds} + 5s);
    ASSERT_TRUE(second) << second.error();
    auto const ended = reap_ended_orphan(3s, known);
    ASSERT_TRUE(ended) << "no second slideshow ended within 3 s";
    EXPECT_EQ(kit::ExitStatus{ended->second}.describe(), kit::exited_with(0))
        << "the second start, pid " << ended->first;
    auto after_second = wait_for_one_window(0ms);
    ASSERT_TRUE(after_second) << after_second.error();
    EXPECT_EQ(after_second->id, window->id);
    EXPECT_EQ(running_slideshows(), std::vector<pid_t>{window->pid});
    EXPECT_TRUE(shows_picture_1_in_place(*window)) << "picture 1 stays for its first 8 s";

    // The compositor's close, as the user asks for it. The shell that ran the program is the
    // one to wait for; where it made way for the program, the program itself.
    auto const parent = parent_of(window->pid);
    ASSERT_TRUE(parent) << "the slideshow has ended already";
    pid_t const waited = *parent == ::getpid() ? window->pid : *parent;
    auto closed = m_session->close_window(window->id);
    ASSERT_TRUE(closed) << closed.error();
    EXPECT_TRUE(adopted_process_ends_cleanly(waited, 3s));
    EXPECT_TRUE(running_slideshows().empty());

    // And nothing comes back while the session stays idle.
    std::this_thread::sleep_for(std::chrono::seconds{idle_seconds} + 1s);
    windows = slideshow_windows();
    ASSERT_TRUE(windows) << windows.error();
    EXPECT_TRUE(windows->empty()) << "a slideshow window came back after the close";
    EXPECT_TRUE(running_slideshows().empty());
    EXPECT_EQ(occurrences(swayidle_log(), started_slideshow), 2U);
}

INSTANTIATE_TEST_SUITE_P(Compositors, IdleTest,
                         ::testing::Values(kit::Compositor::Sway, kit::Compositor::KWin),
                         [](auto const& compositor) {
                             return std::string(kit::compositor_name(compositor.param));
                         });

} // namespace
} // namespace desktop
