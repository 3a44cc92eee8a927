// What the Linux program takes from the system it runs on, seen from outside the process: the
// files it touches through a start, a tick and the closing click (under strace), the
// environment it is started with, and its threads once it runs.
#include "kit/file_text.h"
#include "kit/temp_dir.h"
#include "slideshow_test.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Picture 2 takes over 8 s after the timers started, which is after the exec.
constexpr auto first_tick = 8s;

// How long from now until `since_start` after the exec of `process`.
std::chrono::milliseconds until(ChildProcess const& process, Clock::duration since_start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(since_start - process.elapsed());
}

class FootprintTest : public SlideshowTest {
public:
    using SlideshowTest::program_environment;

    // Starts the program itself, as `command` runs it (strace, for one), in `environment`.
    platform::Result<ChildProcess> start_with(std::vector<std::string> const& environment,
                                              std::vector<std::string> command = {}) {
        command.push_back(slideshow_executable());
        std::string const program = command.front();
        command.erase(command.begin());
        return ChildProcess::spawn(program, command, environment);
    }

    // Picture 1 at its place, still there shortly before the first tick is due, then picture 2
    // in time; then a click on the background ends the program.
    void runs_a_tick_and_ends(ChildProcess& slideshow,
                              std::chrono::milliseconds startup_allowance = 0ms) {
        auto window = wait_for_window(slideshow, 5s + startup_allowance);
        ASSERT_TRUE(window) << window.error();
        EXPECT_TRUE(window_in_place(*window));
        EXPECT_TRUE(wait_for_frame(1));
        sleep_until(slideshow, first_tick - 300ms);
        EXPECT_TRUE(shows_frame(1)) << "picture 2 came before the first tick was due";
        EXPECT_TRUE(wait_for_frame(2, until(slideshow, first_tick + 1500ms + startup_allowance)))
            << "picture 2 did not come in time";
        ASSERT_TRUE(click_client(geometry().background_in_client(2)));
        EXPECT_TRUE(ends_cleanly(slideshow));
        EXPECT_EQ(slideshow.standard_output(), "");
        EXPECT_EQ(slideshow.error_output(), "");
    }
};

// `environment` with the variables `unset` removed and `set` ("NAME=value") put in.
std::vector<std::string> changed(std::vector<std::string> environment,
                                 std::vector<std::string> const& unset,
                                 std::vector<std::string> const& set) {
    std::erase_if(environment, [&](std::string const& entry) {
        std::string const name = entry.substr(0, entry.find('='));
        return std::ranges::find(unset, name) != unset.end() ||
               std::ranges::any_of(set, [&](std::string const& wanted) {
                   return wanted.substr(0, wanted.find('=')) == name;
               });
    });
    environment.insert(environment.end(), set.begin(), set.end());
    return environment;
}

bool write_file(fs::path const& path, std::string const& content) {
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    std::ofstream file(path, std::ios::binary);
    file << content;
    return !error && file.good();
}

// A place the program may touch, and why.
struct AllowedPath {
    enum class Kind {
        Exact,         // this path
        SharedObjects, // a library (a name with ".so" in it) anywhere under this directory
        Under,         // this directory and anything in it
    };
    std::string path;
    Kind kind;
    std::string reason;

    bool allows(std::string const& touched) const {
        if (kind == Kind::Exact)
            return touched == path;
        if (kind == Kind::Under)
            return touched == path || touched.starts_with(path + "/");
        return touched.starts_with(path + "/") &&
               fs::path(touched).filename().string().find(".so") != std::string::npos;
    }
};

// The paths the trace shows a call of the file and process kinds touching: the first quoted
// argument of each call, joined to the directory of the descriptor it is relative to, which
// strace -y names. A call's second quoted argument is a buffer or a name it returns, not a
// path it was given, for the calls of these kinds the program makes.
std::vector<std::string> touched_paths(std::string const& trace) {
    std::vector<std::string> paths;
    std::istringstream lines(trace);
    std::string line;
    while (std::getline(lines, line)) {
        // A call split between threads resumes without its path.
        if (line.find(" resumed>") != std::string::npos)
            continue;
        auto const open = line.find('(');
        auto const quote = line.find('"', open);
        if (open == std::string::npos || quote == std::string::npos)
            continue;
        // getcwd's only quoted argument is the name it returns: it touches nothing (fontconfig
        // 2.15 asks it, as it reads its configuration).
        auto const call = line.rfind(' ', open) + 1; // after the process id, where there is one
        if (line.substr(call, open - call) == "getcwd")
            continue;
        std::string path;
        for (auto at = quote + 1; at < line.size() && line[at] != '"'; ++at) {
            if (line[at] == '\\' && at + 1 < line.size())
                ++at;
            path += line[at];
        }
        if (path.empty())
            continue; // a call on a descriptor itself, AT_EMPTY_PATH
        if (!path.starts_with('/')) {
            // "openat(3</tmp/slideshow-0>, "slideshow.lock", ...": relative to descriptor 3.
            auto const directory_start = line.find('<', open);
            auto const directory_end = line.find('>', directory_start);
            if (directory_start < quote && directory_end < quote)
                path = line.substr(directory_start + 1, directory_end - directory_start - 1) + "/" +
                       path;
        }
        paths.push_back(path);
    }
    return paths;
}

#ifdef SLIDESHOW_STRACE
// Runs the program in `environment` under strace through a start, the first tick and the
// closing click, and checks that every path it touches is on `allowed`, each for its reason.
void touches_only(FootprintTest& test, std::vector<AllowedPath> const& allowed,
                  std::vector<std::string> const& environment, std::string const& lock) {
    TempDir const trace_directory("slideshow-trace");
    ASSERT_FALSE(trace_directory.path().empty());
    std::string const trace_file = (trace_directory.path() / "trace").string();
    auto slideshow = test.start_with(environment, {SLIDESHOW_STRACE, "-f", "-qq", "-y", "-e",
                                                   "trace=%file,%process", "-o", trace_file, "--"});
    ASSERT_TRUE(slideshow) << slideshow.error();
    // strace slows the start down a little.
    test.runs_a_tick_and_ends(*slideshow, 2s);

    auto const trace = kit::read_file(trace_file);
    ASSERT_TRUE(trace) << "no trace in " << trace_file;
    auto const paths = touched_paths(*trace);
    ASSERT_FALSE(paths.empty()) << "nothing in the trace:\n" << *trace;
    EXPECT_NE(std::ranges::find(paths, lock), paths.end())
        << "the trace misses the lock, so it cannot be whole:\n"
        << *trace;
    bool all_allowed = true;
    for (std::string const& path : paths) {
        bool const allowed_path = std::ranges::any_of(
            allowed, [&](AllowedPath const& place) { return place.allows(path); });
        EXPECT_TRUE(allowed_path) << "touched " << path << ", which no entry of the list allows";
        all_allowed = all_allowed && allowed_path;
    }
    if (!all_allowed)
        std::cout << "the trace:\n" << *trace;
}

// The places every start may touch: the program, the loader and the libraries, and the lock.
std::vector<AllowedPath> program_and_lock(std::string const& loader_reason) {
    std::string const uid = std::to_string(::geteuid());
    std::string const runtime = "/run/user/" + uid;
    std::string const shared = "/tmp/slideshow-" + uid;
    using enum AllowedPath::Kind;
    return {
        {slideshow_executable(), Exact, "the program itself, as it is started"},
        {"/etc/ld.so.preload", Exact, "the dynamic loader: libraries to load into every program"},
        {"/etc/ld.so.cache", Exact, "the dynamic loader: where each library is"},
        {"/lib", SharedObjects, loader_reason},
        {"/lib64", SharedObjects, loader_reason},
        {"/usr/lib", SharedObjects, loader_reason},
        {runtime, Exact, "the lock: the user's runtime directory, used when it is theirs alone"},
        {runtime + "/slideshow.lock", Exact, "the lock file there"},
        {shared, Exact, "the lock: the directory in /tmp that every start uses"},
        {shared + "/slideshow.lock", Exact, "the lock file there"},
    };
}

std::string shared_lock() {
    return "/tmp/slideshow-" + std::to_string(::geteuid()) + "/slideshow.lock";
}

// The program reads no files of its own: under strace, through a start, the first tick and
// the closing click, every path it touches is on this list, each for its reason.
TEST_F(FootprintTest, TouchesOnlyTheLoaderTheDisplaysAuthorityAndItsLock) {
#ifdef SLIDESHOW_SANITIZED
    GTEST_SKIP() << "the sanitizer runtime reads /proc itself, and its leak checker cannot run "
                    "under strace";
#endif
    TempDir const home("slideshow-home");
    ASSERT_FALSE(home.path().empty());
    std::string const authority = (home.path() / ".Xauthority").string();
    std::vector<AllowedPath> allowed = program_and_lock(
        "the dynamic loader: the libraries the program links (the C library, libX11 with "
        "libxcb, libXau, libXdmcp, libbsd and libmd, libwayland-client and libwayland-cursor "
        "with libffi, libturbojpeg)");
    allowed.push_back({authority, AllowedPath::Kind::Exact,
                       "Xlib, connecting to the display: the authority file with the display's "
                       "cookie, $HOME/.Xauthority since XAUTHORITY names none"});
    auto const environment =
        changed(program_environment(), {"XAUTHORITY"}, {"HOME=" + home.path().string()});
    touches_only(*this, allowed, environment, shared_lock());
}
#endif

// A change to the environment, which the test makes in a fresh directory of its own.
struct EnvironmentCase {
    char const* name;
    std::function<std::vector<std::string>(std::vector<std::string>, fs::path const& planted)>
        change;
};

void PrintTo(EnvironmentCase const& environment, std::ostream* out) {
    *out << environment.name;
}

// Files where a program looking for settings would look, each asking for another look: an
// empty authority file, resource files setting another DPI, configuration files, and a lock
// file.
bool plant_settings(fs::path const& directory) {
    return write_file(directory / ".Xauthority", "") &&
           write_file(directory / ".Xresources", "Xft.dpi: 192\n") &&
           write_file(directory / ".Xdefaults", "Xft.dpi: 192\n") &&
           write_file(directory / ".slideshowrc", "interval=1\ndpi=192\n") &&
           write_file(directory / "slideshow.conf", "interval=1\ndpi=192\n") &&
           write_file(directory / "slideshow" / "slideshow.conf", "interval=1\ndpi=192\n") &&
           write_file(directory / "slideshow.lock", "");
}

// The program reads no environment of its own: each change gives the same screen and the
// same timing. Planted files stand where a program reading settings would find them.
void same_screen_and_timing(FootprintTest& test, EnvironmentCase const& change) {
    TempDir const planted("slideshow-environment");
    ASSERT_FALSE(planted.path().empty());
    ASSERT_TRUE(plant_settings(planted.path()));
    // Held as the program holds its own lock: a program that took its lock here would think
    // another one runs, and end at once.
    UniqueFd const lock(::open((planted.path() / "slideshow.lock").c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(lock && ::flock(lock.get(), LOCK_EX | LOCK_NB) == 0);

    auto const environment = change.change(test.program_environment(), planted.path());
    auto slideshow = test.start_with(environment);
    ASSERT_TRUE(slideshow) << slideshow.error();
    test.runs_a_tick_and_ends(*slideshow);
}

class EnvironmentTest : public FootprintTest,
                        public ::testing::WithParamInterface<EnvironmentCase> {};

TEST_P(EnvironmentTest, GivesTheSameScreenAndTiming) {
    same_screen_and_timing(*this, GetParam());
}

// The XDG folders pointed at the planted files; on X11 XDG_RUNTIME_DIR too, which on Wayland
// is where the compositor's socket is.
std::vector<std::string> xdg_planted(std::vector<std::string> environment, fs::path const& at,
                                     bool runtime_dir) {
    std::string const planted = at.string();
    std::vector<std::string> set{"XDG_CONFIG_HOME=" + planted, "XDG_CONFIG_DIRS=" + planted,
                                 "XDG_DATA_HOME=" + planted,   "XDG_DATA_DIRS=" + planted,
                                 "XDG_CACHE_HOME=" + planted,  "XDG_STATE_HOME=" + planted,
                                 "XDG_SESSION_TYPE=wayland",   "XDG_CURRENT_DESKTOP=planted"};
    if (runtime_dir)
        set.push_back("XDG_RUNTIME_DIR=" + planted);
    return changed(std::move(environment), {}, set);
}

// The changes both desktops take alike.
std::vector<EnvironmentCase> const common_environments{
    EnvironmentCase{"AsGiven", [](auto environment, auto const&) { return environment; }},
    EnvironmentCase{"AnotherLocale",
                    [](auto environment, auto const&) {
                        return changed(std::move(environment), {},
                                       {"LANG=tr_TR.UTF-8", "LC_ALL=ar_SA.UTF-8", "LANGUAGE=tr:ar",
                                        "LC_NUMERIC=de_DE.UTF-8"});
                    }},
    EnvironmentCase{"HomeElsewhere",
                    [](auto environment, fs::path const& planted) {
                        return changed(std::move(environment), {"XAUTHORITY"},
                                       {"HOME=" + planted.string()});
                    }},
    EnvironmentCase{"NoHomeWithXauthority",
                    [](auto environment, fs::path const& planted) {
                        return changed(std::move(environment), {"HOME"},
                                       {"XAUTHORITY=" + (planted / ".Xauthority").string()});
                    }},
    EnvironmentCase{"AnotherTimeZone",
                    [](auto environment, auto const&) {
                        return changed(std::move(environment), {}, {"TZ=Pacific/Kiritimati"});
                    }},
    EnvironmentCase{"NoTimeZoneDatabase", [](auto environment, fs::path const& planted) {
                        return changed(std::move(environment), {},
                                       {"TZ=:" + (planted / "no-such-zone").string()});
                    }}};

std::vector<EnvironmentCase> with(std::vector<EnvironmentCase> cases,
                                  std::vector<EnvironmentCase> const& more) {
    cases.insert(cases.end(), more.begin(), more.end());
    return cases;
}

std::string row_name(::testing::TestParamInfo<EnvironmentCase> const& row) {
    return row.param.name;
}

INSTANTIATE_TEST_SUITE_P(Environments, EnvironmentTest,
                         ::testing::ValuesIn(with(common_environments,
                                                  {{"XdgPointingAtPlantedFiles",
                                                    [](auto environment, fs::path const& planted) {
                                                        return xdg_planted(std::move(environment),
                                                                           planted, true);
                                                    }}})),
                         row_name);

// The threads of a process, from /proc.
std::size_t thread_count(pid_t pid) {
    std::error_code error;
    auto const tasks =
        fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", error);
    if (error)
        return 0;
    return static_cast<std::size_t>(std::distance(fs::begin(tasks), fs::end(tasks)));
}

// The pictures are decoded on several threads while the window is made; once picture 1 is on
// the screen the program is one thread, and stays one through a tick.
TEST_F(FootprintTest, RunsOneThreadOncePictureOneIsOnScreen) {
    auto slideshow = start_showing_picture_one();
    ASSERT_TRUE(slideshow) << slideshow.error();
    ChildProcess& process = slideshow->process;
    EXPECT_EQ(thread_count(process.pid()), 1U) << "with picture 1 on screen";
    ASSERT_TRUE(wait_for_frame(2, until(process, first_tick + 2s)));
    EXPECT_EQ(thread_count(process.pid()), 1U) << "after the first tick";
    ASSERT_TRUE(click_client(geometry().background_in_client(2)));
    EXPECT_TRUE(ends_cleanly(process));
}

// The same program on a Wayland desktop, a headless sway: it reads what reaching the
// compositor takes, WAYLAND_DISPLAY (or WAYLAND_SOCKET) and XDG_RUNTIME_DIR, where the
// compositor's socket is; once the pointer is over its window, the cursor theme (XCURSOR_THEME
// and XCURSOR_SIZE, as libwayland-cursor finds it in the folders XCURSOR_PATH lists, or in
// HOME's and XDG_DATA_HOME's icons and the system's); and nothing of the X server's.
class WaylandFootprintTest : public FootprintTest {
public:
    Target const& target() const override {
        static auto const wayland = wayland_target(kit::Compositor::Sway, slideshow_executable());
        return *wayland;
    }
};

#ifdef SLIDESHOW_STRACE
TEST_F(WaylandFootprintTest, TouchesOnlyTheLoaderTheCursorThemeAndItsLock) {
#ifdef SLIDESHOW_SANITIZED
    GTEST_SKIP() << "the sanitizer runtime reads /proc itself, and its leak checker cannot run "
                    "under strace";
#endif
    TempDir const home("slideshow-home");
    ASSERT_FALSE(home.path().empty());
    auto const environment = changed(program_environment(), {}, {"HOME=" + home.path().string()});
    auto const cursor_path = std::ranges::find_if(
        environment, [](std::string const& entry) { return entry.starts_with("XCURSOR_PATH="); });
    ASSERT_NE(cursor_path, environment.end());
    std::vector<AllowedPath> allowed = program_and_lock(
        "the dynamic loader: the libraries the program links (the C library, libwayland-client "
        "and libwayland-cursor with libffi, libturbojpeg, libX11 with libxcb, libXau, libXdmcp, "
        "libbsd and libmd)");
    allowed.push_back({cursor_path->substr(cursor_path->find('=') + 1), AllowedPath::Kind::Under,
                       "libwayland-cursor, once the pointer is over the window: the cursor theme "
                       "XCURSOR_THEME names, in the folders XCURSOR_PATH lists"});
    touches_only(*this, allowed, environment, shared_lock());
}
#endif

// The same program on a compositor that draws no frames, a headless Mutter: besides what it
// reads on sway, libdecor draws its window's frame, loaded only here, with its plugin, and the
// plugin's title through Pango and fontconfig.
class MutterFootprintTest : public FootprintTest {
public:
    Target const& target() const override {
        static auto const mutter = wayland_target(kit::Compositor::Mutter, slideshow_executable());
        return *mutter;
    }
};

#ifdef SLIDESHOW_STRACE
TEST_F(MutterFootprintTest, TouchesOnlyTheLoaderTheFrameAndItsLock) {
#ifdef SLIDESHOW_SANITIZED
    GTEST_SKIP() << "the sanitizer runtime reads /proc itself, and its leak checker cannot run "
                    "under strace";
#endif
    TempDir const home("slideshow-home");
    ASSERT_FALSE(home.path().empty());
    auto const environment = changed(program_environment(), {}, {"HOME=" + home.path().string()});
    auto const runtime = std::ranges::find_if(environment, [](std::string const& entry) {
        return entry.starts_with("XDG_RUNTIME_DIR=");
    });
    ASSERT_NE(runtime, environment.end());
    std::string const runtime_dir = runtime->substr(runtime->find('=') + 1);
    std::vector<AllowedPath> allowed = program_and_lock(
        "the dynamic loader: the libraries the program links, and libdecor with its plugin and "
        "the plugin's (Cairo, Pango, fontconfig, GLib, D-Bus and theirs)");
    using enum AllowedPath::Kind;
    for (AllowedPath entry : std::vector<AllowedPath>{
             {"/usr/lib/x86_64-linux-gnu/libdecor", Under,
              "libdecor: the folder of its plugins, which it lists to choose one"},
             {"/etc/fonts", Under, "fontconfig, for the title's font: its configuration"},
             {"/usr/share/fonts", Under, "fontconfig: the system's fonts"},
             {"/usr/local/share/fonts", Under, "fontconfig: the local fonts"},
             {"/var/cache/fontconfig", Under, "fontconfig: the system's cache of the fonts"},
             {"/usr/share/fontconfig", Under, "fontconfig: its configuration's parts"},
             {home.path().string(), Under,
              "fontconfig and the cursor theme: the user's fonts, configuration, cache and icons "
              "under HOME"},
             {runtime_dir + "/bus", Exact,
              "libdecor: the user's D-Bus, where it asks the desktop's settings for the cursor "
              "theme of the frame's edges"},
             {"/usr/share/icons", Under,
              "libdecor's plugin: that cursor theme, as libwayland-cursor looks for it"},
             {"/usr/share/pixmaps", Under, "libdecor's plugin: the same, in the older place"},
             {"/usr/share/cursors/xorg-x11", Under, "libdecor's plugin: the same, in X's place"},
             {"/proc/self/exe", Exact, "GLib, loaded with the plugin: the program's own name"},
             {"/proc/filesystems", Exact,
              "libselinux, loaded with the plugin's D-Bus library: whether SELinux is mounted"},
             {"/sys/fs/selinux", Exact, "libselinux: the same"},
             {"/selinux", Exact, "libselinux: the same, in the older place"},
             {"/etc/selinux/config", Exact, "libselinux: whether SELinux is on"}})
        allowed.push_back(entry);
    touches_only(*this, allowed, environment, shared_lock());
}
#endif

class WaylandEnvironmentTest : public WaylandFootprintTest,
                               public ::testing::WithParamInterface<EnvironmentCase> {};

TEST_P(WaylandEnvironmentTest, GivesTheSameScreenAndTiming) {
    same_screen_and_timing(*this, GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Environments, WaylandEnvironmentTest,
    ::testing::ValuesIn(
        with(common_environments,
             {{"XdgPointingAtPlantedFilesButTheRuntimeDir",
               [](auto environment, fs::path const& planted) {
                   return xdg_planted(std::move(environment), planted, false);
               }},
              // The compositor named wins: an X display named beside it goes unused.
              {"AnXDisplayBesideIt",
               [](auto environment, auto const&) {
                   return changed(std::move(environment), {}, {"DISPLAY=:4099"});
               }},
              // A theme and a size that do not exist: libwayland-cursor's own arrow.
              {"NoSuchCursorTheme",
               [](auto environment, auto const&) {
                   return changed(std::move(environment), {},
                                  {"XCURSOR_THEME=no-such-theme", "XCURSOR_SIZE=many"});
               }}})),
    row_name);

} // namespace
} // namespace e2e
