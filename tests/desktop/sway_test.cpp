// The slideshow as the screen saver of a wlroots desktop: a headless sway (the kit's) whose
// configuration starts `swayidle timeout 3 slideshow`, as a user's does (with -d: its debug
// log tells when it armed the timeout and each time it ran the program). swayidle runs it in
// sway's environment, which names the compositor: it comes up as a Wayland window. Everything
// else is read from the compositor: its window tree over its IPC socket, and its output
// through grim. Nothing shows before the idle timeout; then the slideshow's window shows
// picture 1 at its place in the client area; a second idle period while it runs leaves that
// one window and that one process; a close request ends it with status 0, and nothing comes
// back. The session has XWayland too, as a user's has, which the program leaves alone.
//
// sway refuses to run as root, so the session runs as `nobody` (or as the user running the
// tests, when that is not root). The idle periods are ended with sway's own
// `seat - cursor move`.

#include "desktop_session.h"
#include "kit/error_printer.h"
#include "kit/poll_until.h"
#include "kit/rgb_image.h"
#include "kit/shared_copy.h"
#include "kit/sway_session.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sys/wait.h>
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

class SwayTest : public ::testing::Test {
protected:
    void SetUp() override {
        adopt_orphans();
        ASSERT_FALSE(m_program.path().empty()) << "cannot copy the program for another user";
        kit::SwaySetup setup;
        setup.xwayland = true;
        setup.path = m_program.directory().string();
        setup.configuration = {"exec swayidle -d timeout " + std::to_string(idle_seconds) +
                               " slideshow"};
        auto session = kit::SwaySession::start(setup);
        ASSERT_TRUE(session) << session.error();
        m_session = std::move(*session);
        m_lock_folder = "/tmp/slideshow-" + std::to_string(m_session->uid());
        m_lock_folder_existed = fs::exists(m_lock_folder);
    }

    void TearDown() override {
        if (m_session) {
            if (HasFailure())
                std::cout << "sway's log:\n" << m_session->log();
            m_session.reset();
        }
        // swayidle and the shells it started the slideshow with, which end with sway.
        reap_orphans();
        std::error_code ignored;
        if (!m_lock_folder_existed)
            fs::remove_all(m_lock_folder, ignored);
    }

    platform::Result<std::string> as_user(std::vector<std::string> const& command) {
        return m_session->run(command);
    }

    // The slideshow's windows, native or through XWayland.
    platform::Result<std::vector<kit::SwayView>> slideshow_views() {
        auto views = m_session->views();
        if (!views)
            return views.error();
        std::erase_if(*views, [](kit::SwayView const& view) { return !kit::is_slideshow(view); });
        return views;
    }

    platform::Result<kit::RgbImage> capture_output() { return m_session->capture_output(); }

    std::string swayidle_log() { return m_session->log(); }

    // Waits until swayidle's log holds `line` `count` times; returns when it saw that.
    platform::Result<kit::Clock::time_point> wait_for_log(std::string_view line, std::size_t count,
                                                          std::chrono::milliseconds timeout) {
        auto const logged = [&] { return occurrences(swayidle_log(), line) >= count; };
        if (kit::poll_until([&] { return logged() || !m_session->process().running(); }, timeout) &&
            logged())
            return kit::Clock::now();
        return platform::Error{"waiting for swayidle to log \"" + std::string(line) + "\"",
                               std::to_string(count) + " times: not in its log"};
    }

    // Waits until sway shows exactly one slideshow window, decorated as a floating window.
    platform::Result<kit::SwayView> wait_for_one_view(std::chrono::milliseconds timeout) {
        return kit::poll_until(
            [&]() -> platform::Result<kit::SwayView> {
                auto views = slideshow_views();
                if (!views)
                    return views.error();
                if (views->size() != 1)
                    return platform::Error{"waiting for the slideshow window",
                                           std::to_string(views->size()) + " in sway's tree"};
                if (views->front().border != floating_decoration)
                    return platform::Error{"waiting for the slideshow window's title bar",
                                           "its border is \"" + views->front().border +
                                               "\" in sway's tree"};
                return views->front();
            },
            timeout, 50ms);
    }

    ::testing::AssertionResult shows_picture_1_in_place(kit::SwayView const& view) {
        std::optional<kit::RgbImage> output;
        auto shown = kit::poll_until(
            [&]() -> ::testing::AssertionResult {
                auto captured = capture_output();
                if (!captured)
                    return ::testing::AssertionFailure() << captured.error();
                output = std::move(*captured);
                return kit::same_pixels(kit::crop(*output, view.client),
                                        expected_frames().client(1));
            },
            5s, 50ms);
        if (!shown && output)
            kit::save_ppm(*output, "sway_output.ppm");
        return shown << " (the output: sway_output.ppm)";
    }

    std::vector<pid_t> running_slideshows() const {
        return desktop::running_slideshows(m_program.path().string());
    }

    kit::SharedCopy m_program{slideshow_executable(), "slideshow-sway-program"};
    std::unique_ptr<kit::SwaySession> m_session;
    std::string m_lock_folder;
    bool m_lock_folder_existed = false;
};

TEST_F(SwayTest, IdleStartsTheSlideshowOnceAndACloseRequestEndsIt) {
    // Nothing before the timeout: no window in the tree, only sway's background colour on the
    // whole output.
    auto armed = wait_for_log(timeouts_armed, 1, 10s);
    ASSERT_TRUE(armed) << armed.error();
    auto views = slideshow_views();
    ASSERT_TRUE(views) << views.error();
    EXPECT_TRUE(views->empty()) << "a slideshow window before the idle timeout";
    auto idle_output = capture_output();
    ASSERT_TRUE(idle_output) << idle_output.error();
    kit::RgbImage background(idle_output->width, idle_output->height);
    for (std::size_t at = 0; at < background.pixels.size(); at += 3)
        std::copy_n(idle_output->pixels.begin(), 3,
                    background.pixels.begin() + static_cast<long>(at));
    EXPECT_TRUE(kit::same_pixels(*idle_output, background)) << "the output is not of one colour";
    EXPECT_TRUE(running_slideshows().empty());

    // After it: the window, through XWayland, with picture 1 in place.
    auto view = wait_for_one_view(std::chrono::seconds{idle_seconds} + 10s);
    ASSERT_TRUE(view) << view.error();
    auto const shown_after = kit::Clock::now() - *armed;
    std::cout << "window after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(shown_after).count()
              << " ms idle; client area " << view->client.width << "x" << view->client.height
              << " at (" << view->client.x << "," << view->client.y << ")\n";
    // The log is read every 20 ms, so it may be seen that much after the timeouts were armed.
    EXPECT_GE(shown_after, std::chrono::seconds{idle_seconds} - 100ms);
    EXPECT_EQ(view->shell, "xdg_shell");
    EXPECT_EQ(view->client.width, expected_frames().geometry().client_on_screen().width);
    EXPECT_EQ(view->client.height, expected_frames().geometry().client_on_screen().height);
    EXPECT_TRUE(shows_picture_1_in_place(*view));
    EXPECT_EQ(running_slideshows(), std::vector<pid_t>{view->pid});

    // Activity, then a second idle period while it runs: swayidle starts the program again,
    // and that second one ends at once, with status 0.
    auto moved = as_user({"swaymsg", "seat", "-", "cursor", "move", "1", "1"});
    ASSERT_TRUE(moved) << moved.error();
    auto second = wait_for_log(started_slideshow, 2, std::chrono::seconds{idle_seconds} + 5s);
    ASSERT_TRUE(second) << second.error();
    auto const ended = reap_ended_orphan(3s, m_session->process().pid());
    ASSERT_TRUE(ended) << "no second slideshow ended within 3 s";
    EXPECT_EQ(kit::ExitStatus{ended->second}.describe(), kit::exited_with(0))
        << "the second start, pid " << ended->first;
    auto after_second = wait_for_one_view(0ms);
    ASSERT_TRUE(after_second) << after_second.error();
    EXPECT_EQ(after_second->id, view->id);
    EXPECT_EQ(running_slideshows(), std::vector<pid_t>{view->pid});
    EXPECT_TRUE(shows_picture_1_in_place(*view)) << "picture 1 stays for its first 8 s";

    // A close request from the compositor. swayidle ran the program through a shell, which
    // passes its status on; this test, the reaper of orphans, has adopted that shell.
    auto const parent = parent_of(view->pid);
    ASSERT_TRUE(parent) << "the slideshow has ended already";
    pid_t const waited = *parent == ::getpid() ? view->pid : *parent;
    auto closed = as_user({"swaymsg", "[pid=" + std::to_string(view->pid) + "]", "kill"});
    ASSERT_TRUE(closed) << closed.error();
    EXPECT_TRUE(adopted_process_ends_cleanly(waited, 3s));
    EXPECT_TRUE(running_slideshows().empty());

    // And nothing comes back while the session stays idle.
    std::this_thread::sleep_for(std::chrono::seconds{idle_seconds} + 1s);
    views = slideshow_views();
    ASSERT_TRUE(views) << views.error();
    EXPECT_TRUE(views->empty()) << "a slideshow window came back after the close";
    EXPECT_TRUE(running_slideshows().empty());
    EXPECT_EQ(occurrences(swayidle_log(), started_slideshow), 2U);
}

} // namespace
} // namespace desktop
