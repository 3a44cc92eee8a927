// The slideshow as the screen saver of a wlroots desktop: a headless sway with XWayland whose
// configuration starts `swayidle timeout 3 slideshow`, as a user's does (with -d: its debug
// log tells when it armed the timeout and each time it ran the program). Everything else is
// read from the compositor: its window tree over its IPC socket, and its output through grim.
// Nothing shows before the idle timeout; then the slideshow's window shows picture 1 at its
// place in the client area; a second idle period while it runs leaves that one window and
// that one process; a close request ends it with status 0, and nothing comes back.
//
// sway refuses to run as root, so the session runs as `nobody` (or as the user running the
// tests, when that is not root). It must be a user with an account: XWayland lets in only
// clients of its own user, whom it looks up by name. No input is injected into XWayland; the
// idle periods are ended with sway's own `seat - cursor move`.

#include "desktop_session.h"
#include "kit/error_printer.h"
#include "kit/poll_until.h"
#include "kit/rgb_image.h"
#include "kit/shared_copy.h"
#include "kit/temp_dir.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace desktop {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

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

// A slideshow window as sway's tree describes it.
struct SwayView {
    long id = 0;
    pid_t pid = 0;
    std::string shell;
    std::string border;         // sway's decoration: "normal" is the title bar and borders
    platform::PixelRect client; // where its contents are on the output
};

// The decoration sway gives a floating window, as it draws it: a title bar and borders. sway
// 1.10 lists a new X11 window in its tree before it has decorated it: for a moment the window
// has no border there, its frame already holds the title bar's height, and its contents sit at
// the top of that frame; then the tree gives it its title bar and the contents their place
// below it. Only the latter tells where the window's contents are drawn.
constexpr std::string_view floating_decoration = "normal";

// A member of a JSON object, or `fallback` when it has none.
template <typename T>
T member_or(json const& object, char const* name, T fallback) {
    auto const found = object.find(name);
    return found == object.end() ? fallback : found->get<T>();
}

void collect_slideshow_views(json const& node, std::vector<SwayView>& views) {
    auto const properties = node.find("window_properties");
    if (properties != node.end() &&
        member_or<std::string>(*properties, "class", "") == "Slideshow") {
        // The view's rectangle on the output holds its title bar and borders; the window's
        // own rectangle is placed in it.
        json const& rect = node.at("rect");
        json const& inside = node.at("window_rect");
        views.push_back(
            {node.at("id").get<long>(), member_or<pid_t>(node, "pid", 0),
             member_or<std::string>(node, "shell", ""), member_or<std::string>(node, "border", ""),
             platform::PixelRect{rect.at("x").get<int>() + inside.at("x").get<int>(),
                                 rect.at("y").get<int>() + inside.at("y").get<int>(),
                                 inside.at("width").get<int>(), inside.at("height").get<int>()}});
    }
    for (char const* children : {"nodes", "floating_nodes"}) {
        if (auto const list = node.find(children); list != node.end()) {
            for (json const& child : *list)
                collect_slideshow_views(child, views);
        }
    }
}

class SwayTest : public ::testing::Test {
protected:
    void SetUp() override {
        adopt_orphans();
        if (::geteuid() == 0) {
            passwd const* nobody = ::getpwnam("nobody");
            ASSERT_NE(nobody, nullptr) << "this system has no user nobody";
            m_user = kit::Credentials{nobody->pw_uid, nobody->pw_gid};
        }
        ASSERT_FALSE(m_session.path().empty()) << "cannot make a temporary directory";
        ASSERT_FALSE(m_program.path().empty()) << "cannot copy the program for another user";
        m_lock_folder = "/tmp/slideshow-" + std::to_string(uid());
        m_lock_folder_existed = fs::exists(m_lock_folder);
        ensure_x11_socket_folder();

        // The session's home, with sway's configuration, and its private runtime folder.
        fs::path const home = m_session.path() / "home";
        m_runtime_dir = m_session.path() / "runtime";
        fs::create_directories(home / ".config/sway");
        fs::path const config = home / ".config/sway/config";
        // The headless backend's one output, large enough for the window and its title bar.
        std::ofstream(config) << "output HEADLESS-1 resolution 1280x800\n"
                              << "xwayland enable\n"
                              << "exec swayidle -d timeout " << idle_seconds << " slideshow\n";
        fs::permissions(config, fs::perms::owner_read | fs::perms::owner_write |
                                    fs::perms::group_read | fs::perms::others_read);
        fs::create_directory(m_runtime_dir);
        for (fs::path const& owned : {home, m_runtime_dir, home / ".config", home / ".config/sway"})
            give_to_user(owned, fs::perms::owner_all);
        fs::permissions(m_session.path(), fs::perms::owner_all | fs::perms::others_exec);

        m_environment = {"PATH=" + m_program.directory().string() + ":/usr/bin:/bin",
                         "HOME=" + home.string(), "XDG_RUNTIME_DIR=" + m_runtime_dir.string(),
                         "LANG=C.UTF-8"};
        std::vector<std::string> sway_environment = m_environment;
        sway_environment.insert(
            sway_environment.end(),
            {"WLR_BACKENDS=headless", "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1"});
        kit::SpawnOptions options;
        options.run_as = m_user;
        auto sway = kit::ChildProcess::spawn(SWAY_EXECUTABLE, {}, sway_environment, options);
        ASSERT_TRUE(sway) << sway.error();
        m_sway = std::move(*sway);
        ASSERT_NO_FATAL_FAILURE(wait_for_sockets());
    }

    void TearDown() override {
        if (m_sway) {
            ::kill(m_sway->pid(), SIGTERM);
            EXPECT_TRUE(m_sway->wait_for_exit(5s)) << "sway still runs 5 s after SIGTERM";
            if (HasFailure())
                std::cout << "sway's log:\n" << m_sway->error_output();
            m_sway.reset();
        }
        // swayidle and the shells it started the slideshow with, which end with sway.
        reap_orphans();
        std::error_code ignored;
        if (!m_lock_folder_existed)
            fs::remove_all(m_lock_folder, ignored);
    }

    uid_t uid() const { return m_user ? m_user->uid : ::getuid(); }

    // XWayland's sockets go into /tmp/.X11-unix, which a session's user cannot make the way
    // an X server wants it: root's, writable by all, sticky. It stays, as the system's own
    // start-up would have made it, for any X server to use.
    void ensure_x11_socket_folder() {
        if (!m_user)
            return;
        if (::mkdir(x11_socket_folder, 0755) != 0) {
            // An X server may have made it just now.
            ASSERT_EQ(errno, EEXIST) << x11_socket_folder << ": " << std::strerror(errno);
            return;
        }
        ASSERT_EQ(::chmod(x11_socket_folder, 01777), 0) << std::strerror(errno);
    }

    void give_to_user(fs::path const& path, fs::perms mode) {
        fs::permissions(path, mode);
        if (m_user) {
            ASSERT_EQ(::chown(path.c_str(), m_user->uid, m_user->gid), 0) << std::strerror(errno);
        }
    }

    // sway's Wayland and IPC sockets, in the runtime folder, and sway answering on the latter.
    void wait_for_sockets() {
        bool const answering = kit::poll_until(
            [&] {
                for (auto const& entry : fs::directory_iterator(m_runtime_dir)) {
                    std::string const name = entry.path().filename().string();
                    if (!entry.is_socket())
                        continue;
                    if (name.starts_with("wayland-"))
                        m_wayland_display = name;
                    else if (name.starts_with("sway-ipc."))
                        m_ipc_socket = entry.path().string();
                }
                if (!m_wayland_display.empty() && !m_ipc_socket.empty() &&
                    as_user({SWAYMSG_EXECUTABLE, "-t", "get_version"}))
                    return true;
                return !m_sway->running();
            },
            10s, 50ms);
        ASSERT_TRUE(m_sway->running()) << "sway ended:\n" << m_sway->error_output();
        ASSERT_TRUE(answering) << "sway opened no sockets in 10 s:\n" << m_sway->error_output();
    }

    // Runs a client of the session as its user and returns what it wrote; fails unless it
    // ends with status 0 within 10 s.
    platform::Result<std::string> as_user(std::vector<std::string> const& command) {
        std::vector<std::string> environment = m_environment;
        environment.push_back("WAYLAND_DISPLAY=" + m_wayland_display);
        environment.push_back("SWAYSOCK=" + m_ipc_socket);
        kit::SpawnOptions options;
        options.run_as = m_user;
        std::vector<std::string> const arguments(command.begin() + 1, command.end());
        auto process = kit::ChildProcess::spawn(command.front(), arguments, environment, options);
        if (!process)
            return process.error();
        auto const status = process->wait_for_exit(10s);
        std::string const step = "running " + kit::command_line(command);
        if (!status)
            return platform::Error{step, "still running after 10 s"};
        if (status->describe() != kit::exited_with(0))
            return platform::Error{step, status->describe() + ": " + process->error_output()};
        return process->standard_output();
    }

    platform::Result<std::vector<SwayView>> slideshow_views() {
        auto tree = as_user({SWAYMSG_EXECUTABLE, "--raw", "-t", "get_tree"});
        if (!tree)
            return tree.error();
        json const parsed = json::parse(*tree, nullptr, false);
        if (parsed.is_discarded())
            return platform::Error{"reading sway's tree", "not JSON: " + *tree};
        std::vector<SwayView> views;
        collect_slideshow_views(parsed, views);
        return views;
    }

    // Everything sway shows on its output.
    platform::Result<kit::RgbImage> capture_output() {
        auto ppm = as_user({GRIM_EXECUTABLE, "-t", "ppm", "-"});
        if (!ppm)
            return ppm.error();
        return kit::decode_ppm(*ppm, "grim's capture");
    }

    std::string swayidle_log() { return m_sway->error_output(); }

    // Waits until swayidle's log holds `line` `count` times; returns when it saw that.
    platform::Result<kit::Clock::time_point> wait_for_log(std::string_view line, std::size_t count,
                                                          std::chrono::milliseconds timeout) {
        if (kit::poll_until(
                [&] { return occurrences(swayidle_log(), line) >= count || !m_sway->running(); },
                timeout) &&
            occurrences(swayidle_log(), line) >= count)
            return kit::Clock::now();
        return platform::Error{"waiting for swayidle to log \"" + std::string(line) + "\"",
                               std::to_string(count) + " times: not in its log"};
    }

    // Waits until sway shows exactly one slideshow window, decorated as a floating window.
    platform::Result<SwayView> wait_for_one_view(std::chrono::milliseconds timeout) {
        auto view = kit::poll_until(
            [&]() -> platform::Result<SwayView> {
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
        return view;
    }

    ::testing::AssertionResult shows_picture_1_in_place(SwayView const& view) {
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

    static constexpr char const* x11_socket_folder = "/tmp/.X11-unix";

    kit::TempDir m_session{"slideshow-sway"};
    kit::SharedCopy m_program{slideshow_executable(), "slideshow-sway-program"};
    std::optional<kit::Credentials> m_user;
    fs::path m_runtime_dir;
    std::vector<std::string> m_environment;
    std::optional<kit::ChildProcess> m_sway;
    std::string m_wayland_display;
    std::string m_ipc_socket;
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
    EXPECT_EQ(view->shell, "xwayland");
    EXPECT_EQ(view->client.width, expected_frames().geometry().client_on_screen().width);
    EXPECT_EQ(view->client.height, expected_frames().geometry().client_on_screen().height);
    EXPECT_TRUE(shows_picture_1_in_place(*view));
    EXPECT_EQ(running_slideshows(), std::vector<pid_t>{view->pid});

    // Activity, then a second idle period while it runs: swayidle starts the program again,
    // and that second one ends at once, with status 0.
    auto moved = as_user({SWAYMSG_EXECUTABLE, "seat", "-", "cursor", "move", "1", "1"});
    ASSERT_TRUE(moved) << moved.error();
    auto second = wait_for_log(started_slideshow, 2, std::chrono::seconds{idle_seconds} + 5s);
    ASSERT_TRUE(second) << second.error();
    auto const ended = reap_ended_orphan(3s, m_sway->pid());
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
    auto closed = as_user({SWAYMSG_EXECUTABLE, "[pid=" + std::to_string(view->pid) + "]", "kill"});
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
