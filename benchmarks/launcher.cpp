// Starts one measured program on the X server of $DISPLAY, with --desktop sway on the sway of
// $WAYLAND_DISPLAY and $SWAYSOCK, or with --desktop mutter|kwin on a headless Mutter or KWin of
// its own, and watches the screen from outside, the way a user sees it:
//
//   launcher startup --name N --layout slideshow|centred --runs R [options] -- program args
//     R start-ups, each timed from exec until picture 1 is fully on the screen (MIT-SHM
//     captures of its rectangle every millisecond), then the program is asked to close.
//   launcher cycle --name N --layout L --seconds S --sequence 1,2,...,1 [options] -- program
//     one run of S seconds, capturing the window every 10 ms to time each change of
//     picture; the program's CPU time and sleeps from /proc, its peak resident set from
//     /usr/bin/time -v, and the X server's resident set and the bytes of the pixmaps it
//     holds for the program (X-Resource).
//   launcher place --desktop mutter|kwin -- program
//     where the compositor puts the program's window, once picture 1 is shown, and whether it
//     offers clients a frame of its own (xdg-decoration) and fractional scales.
//   launcher globals --desktop mutter|kwin
//     every global the compositor offers a client, "interface version" a line; no program runs.
//
// On sway the window is wherever sway puts it, found in sway's tree, and the screen is read
// with grim, a few milliseconds a look instead of MIT-SHM's fraction of one. On Mutter and KWin
// (start-ups, places and globals, no cycles) the launcher starts the compositor, as the tests' kit
// does, and the program as its user; on Mutter the screen is read from its screen cast, and a
// picture counts as shown from the moment the frame that showed it came.
//
// Options: --desktop x11|sway|mutter|kwin, --uid U (run as that user and group), --tolerance T
// (largest colour difference accepted per channel, for viewers that decode or draw a little
// differently), --stderr F (the program's standard error: the trace build writes its trace there;
// in startup mode F is a prefix, one file per run), --time-file F, --xvfb-pid P, --poll-ms M,
// --server-pid P (a server whose CPU over a cycle is measured: the program's X server, its
// compositor; repeatable).
//
// Results go to standard output as lines of "key value...".

#include "kit/child_process.h"
#include "kit/compositor_session.h"
#include "kit/error_printer.h"
#include "kit/expected_frames.h"
#include "kit/process_stats.h"
#include "kit/screen_capture.h"
#include "kit/sway_session.h"
#include "kit/window_properties.h"
#include "monotonic_clock.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bench {
namespace {

using kit::ChildProcess;
using kit::PictureLayout;
using platform::PixelRect;

struct Options {
    std::string mode;
    std::string name;
    enum class Desktop { x11, sway, mutter, kwin } desktop = Desktop::x11;
    PictureLayout layout = PictureLayout::slideshow;
    int runs = 10;
    int warmups = 1;
    double seconds = 68.5;
    std::vector<int> sequence{1};
    std::optional<uid_t> uid;
    int tolerance = 0;
    std::string stderr_path;
    std::string time_file;
    std::optional<pid_t> xvfb_pid;
    std::vector<pid_t> server_pids;
    int poll_ms = 0; // 0: 1 ms for start-up, 10 ms for a cycle
    std::vector<std::string> program;
};

[[noreturn]] void usage(char const* why) {
    std::fprintf(
        stderr,
        "launcher: %s\nusage: launcher startup|cycle --name N [options] -- program [args]\n", why);
    std::exit(2);
}

std::vector<int> parse_sequence(std::string const& text) {
    std::vector<int> frames;
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ','))
        frames.push_back(std::stoi(item));
    return frames;
}

Options parse(int argc, char** argv) {
    if (argc < 2)
        usage("no mode");
    Options options;
    options.mode = argv[1];
    int i = 2;
    for (; i < argc; ++i) {
        std::string const flag = argv[i];
        if (flag == "--") {
            ++i;
            break;
        }
        if (i + 1 >= argc)
            usage(("no value for " + flag).c_str());
        std::string const value = argv[++i];
        if (flag == "--name")
            options.name = value;
        else if (flag == "--desktop")
            options.desktop = value == "sway"     ? Options::Desktop::sway
                              : value == "mutter" ? Options::Desktop::mutter
                              : value == "kwin"   ? Options::Desktop::kwin
                                                  : Options::Desktop::x11;
        else if (flag == "--layout")
            options.layout = value == "centred" ? PictureLayout::centred : PictureLayout::slideshow;
        else if (flag == "--runs")
            options.runs = std::stoi(value);
        else if (flag == "--warmups")
            options.warmups = std::stoi(value);
        else if (flag == "--seconds")
            options.seconds = std::stod(value);
        else if (flag == "--sequence")
            options.sequence = parse_sequence(value);
        else if (flag == "--uid")
            options.uid = static_cast<uid_t>(std::stoul(value));
        else if (flag == "--tolerance")
            options.tolerance = std::stoi(value);
        else if (flag == "--stderr")
            options.stderr_path = value;
        else if (flag == "--time-file")
            options.time_file = value;
        else if (flag == "--xvfb-pid")
            options.xvfb_pid = static_cast<pid_t>(std::stol(value));
        else if (flag == "--server-pid")
            options.server_pids.push_back(static_cast<pid_t>(std::stol(value)));
        else if (flag == "--poll-ms")
            options.poll_ms = std::stoi(value);
        else
            usage(("unknown option " + flag).c_str());
    }
    for (; i < argc; ++i)
        options.program.emplace_back(argv[i]);
    if (options.program.empty() && options.mode != "globals")
        usage("no program");
    if (options.mode != "startup" && options.mode != "cycle" && options.mode != "place" &&
        options.mode != "globals")
        usage("the mode is startup, cycle, place or globals");
    bool const own_compositor =
        options.desktop == Options::Desktop::mutter || options.desktop == Options::Desktop::kwin;
    if (own_compositor && options.mode == "cycle")
        usage("on Mutter and KWin the launcher times start-ups only");
    if (!own_compositor && (options.mode == "place" || options.mode == "globals"))
        usage("the window's place and the globals are read on Mutter or KWin");
    return options;
}

// A file the measured program, maybe another user, writes.
void prepare_output_file(std::string const& path, std::optional<uid_t> uid) {
    int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return;
    if (uid && ::fchown(fd, *uid, *uid) != 0)
        std::perror("launcher: fchown");
    ::close(fd);
}

// Starts `argv` in the launcher's environment, as user `uid` where one is given.
platform::Result<ChildProcess> spawn_program(std::vector<std::string> const& argv,
                                             std::optional<uid_t> uid) {
    kit::SpawnOptions options;
    if (uid)
        options.run_as = kit::Credentials{*uid, static_cast<gid_t>(*uid)};
    return ChildProcess::spawn(argv.at(0), {argv.begin() + 1, argv.end()},
                               kit::environment_with({}), options);
}

// The screen as the measured program must show it, compared with the part of the window
// that the awaited picture covers; and the desktop's ways to close the program.
class ScreenWatch {
public:
    ScreenWatch(kit::ExpectedFrames const& frames, int tolerance)
        : m_frames(frames), m_tolerance(tolerance) {
        for (int frame = 1; frame <= platform::frame_count; ++frame)
            m_visible[static_cast<std::size_t>(frame - 1)] =
                kit::crop(frames.client(frame), frames.visible_slot(frame));
    }
    virtual ~ScreenWatch() = default;

    // How far the screen is from showing picture `frame` in full at its place: the largest
    // channel difference, or nothing when the screen could not be read.
    virtual std::optional<kit::ImageDifference> difference(int frame) = 0;

    bool shown(int frame) {
        auto const seen = difference(frame);
        return seen && seen->none();
    }

    // Since when the screen has shown what the last look saw, where the watch knows (a stream of
    // frames); nothing: as of the look itself.
    virtual std::optional<std::int64_t> shown_since_ns() const { return std::nullopt; }

    // Starts the measured program where this screen's clients run.
    virtual platform::Result<ChildProcess> start(std::vector<std::string> const& argv,
                                                 std::optional<uid_t> uid) {
        return spawn_program(argv, uid);
    }

    // Asks every window on the screen to close, as the user would.
    virtual void close_windows() = 0;
    // The bytes of the pixmaps the X server holds for the program; nothing on sway.
    virtual std::optional<unsigned long> pixmap_bytes() { return std::nullopt; }

protected:
    kit::RgbImage const& visible(int frame) const {
        return m_visible[static_cast<std::size_t>(frame - 1)];
    }

    kit::ExpectedFrames const& m_frames;
    int m_tolerance;

private:
    std::array<kit::RgbImage, platform::frame_count> m_visible;
};

// An X server's screen, watched through MIT-SHM captures.
class XScreenWatch final : public ScreenWatch {
public:
    XScreenWatch(kit::XConnection const& x, kit::ExpectedFrames const& frames, int tolerance)
        : ScreenWatch(frames, tolerance), m_x(x) {}

    std::optional<kit::ImageDifference> difference(int frame) override {
        PixelRect const slot = m_frames.visible_slot(frame);
        platform::PixelPoint const origin = m_frames.geometry().to_screen({slot.x, slot.y});
        auto& capture = m_captures[{slot.width, slot.height}];
        if (!capture) {
            auto created = kit::SharedMemoryCapture::create(m_x, {slot.width, slot.height});
            if (!created) {
                std::cerr << "launcher: " << created.error() << "\n";
                return std::nullopt;
            }
            capture = std::move(*created);
        }
        if (!capture->capture(origin))
            return std::nullopt;
        return kit::compare(capture->image(), visible(frame), m_tolerance);
    }

    void close_windows() override { kit::close_viewable_windows(m_x); }

    // Through the program's window on the screen.
    std::optional<unsigned long> pixmap_bytes() override {
        for (::Window const window : kit::top_level_windows(m_x)) {
            if (auto const place = kit::window_place(m_x, window); place && place->viewable)
                return kit::client_pixmap_bytes(m_x, window);
        }
        return std::nullopt;
    }

private:
    kit::XConnection const& m_x;
    std::map<std::pair<int, int>, std::unique_ptr<kit::SharedMemoryCapture>> m_captures;
};

// A sway output at scale 1, its window found in sway's tree and captured with grim.
class SwayScreenWatch final : public ScreenWatch {
public:
    SwayScreenWatch(kit::SwayClient sway, kit::ExpectedFrames const& frames, int tolerance)
        : ScreenWatch(frames, tolerance), m_sway(std::move(sway)) {}

    std::optional<kit::ImageDifference> difference(int frame) override {
        auto const window = m_confirmed ? m_confirmed : client();
        if (!window)
            return std::nullopt;
        PixelRect const slot = m_frames.visible_slot(frame);
        auto capture =
            m_sway.capture({window->x + slot.x, window->y + slot.y, slot.width, slot.height});
        if (!capture)
            return std::nullopt;
        auto difference = kit::compare(*capture, visible(frame), m_tolerance);
        if (difference.none())
            m_confirmed = window;
        return difference;
    }

    void close_windows() override {
        m_confirmed.reset();
        if (auto views = m_sway.views()) {
            for (kit::SwayView const& view : *views)
                static_cast<void>(
                    m_sway.run({"swaymsg", "[con_id=" + std::to_string(view.id) + "]", "kill"}));
        }
    }

private:
    // The slideshow's client area on the output, from sway's tree.
    std::optional<PixelRect> client() const {
        auto views = m_sway.views();
        if (!views)
            return std::nullopt;
        for (kit::SwayView const& view : *views) {
            if (kit::is_slideshow(view))
                return view.client;
        }
        return std::nullopt;
    }

    kit::SwayClient m_sway;
    // Where a picture was seen in full, kept until the window is closed: sway does not move a
    // floating window of fixed size, and each look then costs one grim and no swaymsg. A place
    // read as the window appears is not kept: with it, some start-ups never found picture 1
    // (the window's frame, and so its client area, can come a moment later).
    std::optional<PixelRect> m_confirmed;
};

// A headless compositor of the kit's own, started for the launcher's run; the program runs in
// its session, as its user.
class CompositorScreenWatch final : public ScreenWatch {
public:
    CompositorScreenWatch(std::unique_ptr<kit::CompositorSession> session,
                          kit::ExpectedFrames const& frames, int tolerance)
        : ScreenWatch(frames, tolerance), m_session(std::move(session)) {}

    std::optional<kit::ImageDifference> difference(int frame) override {
        auto const window = slideshow_window();
        if (!window)
            return std::nullopt;
        PixelRect const area = kit::client_of(*window, client_size());
        PixelRect const slot = m_frames.visible_slot(frame);
        auto capture =
            m_session->capture({area.x + slot.x, area.y + slot.y, slot.width, slot.height});
        if (!capture)
            return std::nullopt;
        return kit::compare(*capture, visible(frame), m_tolerance);
    }

    std::optional<std::int64_t> shown_since_ns() const override {
        auto const since = m_session->shown_since();
        if (!since)
            return std::nullopt;
        return std::chrono::duration_cast<std::chrono::nanoseconds>(since->time_since_epoch())
            .count();
    }

    platform::Result<ChildProcess> start(std::vector<std::string> const& argv,
                                         std::optional<uid_t>) override {
        return m_session->spawn(argv.at(0), {argv.begin() + 1, argv.end()});
    }

    kit::CompositorSession& session() { return *m_session; }
    // The client area's size in the output's pixels (scale 1).
    platform::PixelSize client_size() const {
        return {m_frames.client(1).width, m_frames.client(1).height};
    }

    void close_windows() override {
        if (auto windows = m_session->windows()) {
            for (kit::CompositorWindow const& window : *windows)
                static_cast<void>(m_session->close_window(window.id));
        }
    }

    std::optional<kit::CompositorWindow> slideshow_window() const {
        auto windows = m_session->windows();
        if (!windows)
            return std::nullopt;
        for (kit::CompositorWindow const& window : *windows) {
            if (kit::is_slideshow(window))
                return window;
        }
        return std::nullopt;
    }

private:
    std::unique_ptr<kit::CompositorSession> m_session;
};

std::int64_t exec_ns(ChildProcess const& child) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(child.started().time_since_epoch())
        .count();
}

// Keeps what the measured program wrote to standard error (the trace build's trace).
void save_error_output(ChildProcess const& child, std::string const& path) {
    if (!path.empty())
        std::ofstream(path, std::ios::binary) << child.error_output();
}

// Asks the program to close like a window manager would; kills it if it does not.
std::optional<int> close_program(ScreenWatch& screen, ChildProcess& child,
                                 std::optional<pid_t> measured) {
    screen.close_windows();
    if (auto status = child.wait_for_exit(std::chrono::milliseconds{3000}))
        return status->wait_status;
    std::fprintf(stderr, "launcher: the program did not close: terminating it\n");
    ::kill(measured.value_or(child.pid()), SIGTERM);
    if (auto status = child.wait_for_exit(std::chrono::milliseconds{3000}))
        return status->wait_status;
    child.stop(SIGKILL);
    return std::nullopt;
}

std::optional<kit::ProcessSample> sample(pid_t pid) {
    auto result = kit::sample_process(pid);
    if (!result)
        return std::nullopt;
    return *result;
}

// The CPU clocks of the program's servers over a cycle, with the part spent during the
// launcher's own looks at the screen kept apart.
class ServerClocks {
public:
    explicit ServerClocks(std::vector<pid_t> pids) : m_pids(std::move(pids)) {
        m_start = now();
        m_in_looks.assign(m_pids.size(), 0);
    }

    void look_begins() { m_look_start = now(); }
    void look_ends() {
        std::vector<std::int64_t> const after = now();
        for (std::size_t i = 0; i < m_pids.size(); ++i) {
            if (after[i] >= 0 && m_look_start[i] >= 0)
                m_in_looks[i] += after[i] - m_look_start[i];
        }
    }
    void end() { m_end = now(); }

    void print(std::string const& name) const {
        for (std::size_t i = 0; i < m_pids.size(); ++i) {
            if (m_start[i] >= 0 && m_end[i] >= 0)
                std::printf("server_cpu %s %d total_ns %lld in_looks_ns %lld\n", name.c_str(),
                            static_cast<int>(m_pids[i]),
                            static_cast<long long>(m_end[i] - m_start[i]),
                            static_cast<long long>(m_in_looks[i]));
        }
    }

private:
    // Each server's CPU time in ns, -1 where it cannot be read.
    std::vector<std::int64_t> now() const {
        std::vector<std::int64_t> clocks;
        for (pid_t const pid : m_pids) {
            auto const cpu_time = kit::process_cpu_time(pid);
            clocks.push_back(cpu_time ? cpu_time->count() : -1);
        }
        return clocks;
    }

    std::vector<pid_t> m_pids;
    std::vector<std::int64_t> m_start;
    std::vector<std::int64_t> m_end;
    std::vector<std::int64_t> m_look_start;
    std::vector<std::int64_t> m_in_looks;
};

// Waits until picture `frame` has left the screen (the last run's window is gone).
void wait_until_gone(ScreenWatch& screen, int frame) {
    for (int tries = 0; tries < 200; ++tries) {
        if (!screen.shown(frame))
            return;
        sleep_until_ns(monotonic_ns() + 10'000'000);
    }
}

int run_startup(Options const& options, ScreenWatch& screen) {
    std::int64_t const poll_ns =
        std::int64_t{options.poll_ms > 0 ? options.poll_ms : 1} * 1'000'000;
    constexpr std::int64_t timeout_ns = 10'000'000'000;
    int failures = 0;
    for (int run = 1 - options.warmups; run <= options.runs; ++run) {
        wait_until_gone(screen, 1);
        sleep_until_ns(monotonic_ns() + 100'000'000); // let the server settle
        std::string stderr_path;
        if (!options.stderr_path.empty())
            stderr_path = run >= 1 ? options.stderr_path + std::to_string(run) : "/dev/null";
        auto child = screen.start(options.program, options.uid);
        if (!child) {
            std::cerr << "launcher: " << child.error() << "\n";
            return 1;
        }
        std::int64_t const started = monotonic_ns();
        std::int64_t seen = 0;
        int largest = 255;
        for (std::int64_t next = started; monotonic_ns() - started < timeout_ns; next += poll_ns) {
            sleep_until_ns(next);
            std::int64_t const before = monotonic_ns();
            auto const difference = screen.difference(1);
            if (!difference)
                continue;
            if (difference->none()) {
                seen = screen.shown_since_ns().value_or(before);
                break;
            }
            if (monotonic_ns() - started > timeout_ns - poll_ns)
                largest = difference->largest;
        }
        auto const status = close_program(screen, *child, std::nullopt);
        save_error_output(*child, stderr_path);
        if (seen == 0) {
            std::fprintf(stderr,
                         "launcher: %s run %d: picture 1 never came on the screen (largest "
                         "colour difference %d)\n",
                         options.name.c_str(), run, largest);
            ++failures;
            continue;
        }
        if (run < 1)
            continue;
        std::printf("startup %s %d exec_ns %lld seen_ns %lld ms %.3f status %d\n",
                    options.name.c_str(), run, static_cast<long long>(exec_ns(*child)),
                    static_cast<long long>(seen), to_ms(seen - exec_ns(*child)),
                    status ? *status : -1);
        std::fflush(stdout);
    }
    return failures == 0 ? 0 : 1;
}

int run_cycle(Options const& options, ScreenWatch& screen) {
    std::int64_t const poll_ns =
        std::int64_t{options.poll_ms > 0 ? options.poll_ms : 10} * 1'000'000;
    std::vector<std::string> argv = options.program;
    if (!options.time_file.empty()) {
        prepare_output_file(options.time_file, options.uid);
        argv.insert(argv.begin(), {"/usr/bin/time", "-v", "-o", options.time_file});
    }
    std::int64_t xvfb_before = 0;
    std::int64_t xvfb_anon_before = 0;
    if (options.xvfb_pid) {
        if (auto const xvfb = sample(*options.xvfb_pid)) {
            xvfb_before = xvfb->resident_kib;
            xvfb_anon_before = xvfb->anonymous_kib;
        }
    }
    std::int64_t xvfb_peak = xvfb_before;
    std::int64_t xvfb_anon_peak = xvfb_anon_before;
    // What drawing the program costs its servers: their CPU from its start to the end, less
    // what they spent while the launcher looked at the screen (sway copying its output for
    // grim costs it some 20 ms a look).
    ServerClocks servers(options.server_pids);

    auto child = spawn_program(argv, options.uid);
    if (!child) {
        std::cerr << "launcher: " << child.error() << "\n";
        return 1;
    }
    std::optional<pid_t> measured;
    if (options.time_file.empty())
        measured = child->pid();

    std::size_t next_change = 0; // index into the sequence of the change awaited
    std::optional<kit::ProcessSample> at_first;
    std::optional<kit::ProcessSample> at_second; // when the second picture came
    std::int64_t first_seen = 0;
    std::int64_t second_seen = 0;
    std::int64_t previous_poll = 0;
    std::int64_t next_rss_sample = 0;
    std::int64_t const end = monotonic_ns() + static_cast<std::int64_t>(options.seconds * 1e9);
    for (std::int64_t next = monotonic_ns(); next < end; next += poll_ns) {
        sleep_until_ns(next);
        if (!measured)
            measured = kit::only_child(child->pid());
        std::int64_t const before = monotonic_ns();
        if (next_change < options.sequence.size()) {
            int const frame = options.sequence[next_change];
            servers.look_begins();
            bool const shown = screen.shown(frame);
            servers.look_ends();
            if (shown) {
                std::printf("change %s %zu frame %d seen_ns %lld previous_poll_ns %lld\n",
                            options.name.c_str(), next_change, frame,
                            static_cast<long long>(before), static_cast<long long>(previous_poll));
                std::fflush(stdout);
                if (next_change == 0 && measured) {
                    first_seen = before;
                    at_first = sample(*measured);
                } else if (next_change == 1 && measured) {
                    second_seen = before;
                    at_second = sample(*measured);
                }
                ++next_change;
            }
        }
        previous_poll = before;
        if (options.xvfb_pid && before >= next_rss_sample) {
            if (auto const xvfb = sample(*options.xvfb_pid)) {
                xvfb_peak = std::max<std::int64_t>(xvfb_peak, xvfb->resident_kib);
                xvfb_anon_peak = std::max<std::int64_t>(xvfb_anon_peak, xvfb->anonymous_kib);
            }
            next_rss_sample = before + 1'000'000'000;
        }
    }
    std::int64_t const ended = monotonic_ns();
    std::optional<kit::ProcessSample> at_end;
    std::vector<std::pair<std::string, long>> mappings;
    std::vector<std::pair<std::string, long>> summary;
    if (measured) {
        at_end = sample(*measured);
        mappings = kit::resident_by_mapping(*measured);
        summary = kit::resident_summary(*measured);
    }
    servers.end();
    // What the server holds in pixmaps for the program, through its window on the screen.
    std::optional<unsigned long> const pixmap_bytes = screen.pixmap_bytes();
    auto const status = close_program(screen, *child, measured);
    save_error_output(*child, options.stderr_path);

    std::printf("cycle %s exec_ns %lld first_seen_ns %lld second_seen_ns %lld end_ns %lld\n",
                options.name.c_str(), static_cast<long long>(exec_ns(*child)),
                static_cast<long long>(first_seen), static_cast<long long>(second_seen),
                static_cast<long long>(ended));
    if (at_end)
        std::printf("cpu %s total_ns %lld voluntary_switches %lld\n", options.name.c_str(),
                    static_cast<long long>(at_end->cpu_time.count()),
                    static_cast<long long>(at_end->voluntary_switches));
    if (at_first)
        std::printf("cpu_at_first %s total_ns %lld voluntary_switches %lld\n", options.name.c_str(),
                    static_cast<long long>(at_first->cpu_time.count()),
                    static_cast<long long>(at_first->voluntary_switches));
    if (at_second)
        std::printf("cpu_at_second %s total_ns %lld voluntary_switches %lld\n",
                    options.name.c_str(), static_cast<long long>(at_second->cpu_time.count()),
                    static_cast<long long>(at_second->voluntary_switches));
    for (auto const& [kind, kb] : mappings)
        std::printf("mapping %s %s %lld\n", options.name.c_str(), kind.c_str(),
                    static_cast<long long>(kb));
    for (auto const& [field, kb] : summary)
        std::printf("rollup %s %s %lld\n", options.name.c_str(), field.c_str(),
                    static_cast<long long>(kb));
    if (options.xvfb_pid)
        std::printf("xserver %s rss_before_kb %lld rss_peak_kb %lld anon_before_kb %lld "
                    "anon_peak_kb %lld\n",
                    options.name.c_str(), static_cast<long long>(xvfb_before),
                    static_cast<long long>(xvfb_peak), static_cast<long long>(xvfb_anon_before),
                    static_cast<long long>(xvfb_anon_peak));
    servers.print(options.name);
    if (pixmap_bytes)
        std::printf("xserver_pixmaps %s bytes %lu\n", options.name.c_str(), *pixmap_bytes);
    std::printf("changes %s seen %zu of %zu status %d\n", options.name.c_str(), next_change,
                options.sequence.size(), status ? *status : -1);
    return next_change == options.sequence.size() ? 0 : 1;
}

// Where the window is once picture 1 is shown: its geometry as the compositor gives it, frame
// included where the compositor's geometry holds one drawn by the program, and its contents.
int run_place(Options const& options, CompositorScreenWatch& screen) {
    auto child = screen.start(options.program, std::nullopt);
    if (!child) {
        std::cerr << "launcher: " << child.error() << "\n";
        return 1;
    }
    std::int64_t const started = monotonic_ns();
    while (!screen.shown(1) && monotonic_ns() - started < 10'000'000'000)
        sleep_until_ns(monotonic_ns() + 10'000'000);
    auto const window = screen.slideshow_window();
    kit::CompositorSession& session = screen.session();
    auto globals = session.offered_globals();
    auto const offers = [&](char const* name) {
        return globals && globals->find(std::string(name) + " ") != std::string::npos ? "yes"
                                                                                      : "no";
    };
    int failed = 0;
    if (!screen.shown(1) || !window) {
        std::fprintf(stderr, "launcher: picture 1 never came on the screen\n");
        if (auto windows = session.windows()) {
            for (kit::CompositorWindow const& listed : *windows)
                std::fprintf(stderr, "launcher: %s lists a window at %d,%d %dx%d\n",
                             session.version().c_str(), listed.client.x, listed.client.y,
                             listed.client.width, listed.client.height);
        }
        failed = 1;
    } else {
        PixelRect const client = kit::client_of(*window, screen.client_size());
        PixelRect const& geometry = window->client;
        platform::PixelSize const output = session.output_pixels();
        std::printf("place %s output %dx%d scale %g window %d,%d %dx%d frame_included %d "
                    "client %d,%d %dx%d xdg_decoration %s fractional_scale %s\n",
                    session.version().c_str(), output.width, output.height, session.scale(),
                    geometry.x, geometry.y, geometry.width, geometry.height,
                    window->frame_included ? 1 : 0, client.x, client.y, client.width, client.height,
                    offers("zxdg_decoration_manager_v1"), offers("wp_fractional_scale_manager_v1"));
    }
    close_program(screen, *child, std::nullopt);
    return failed;
}

} // namespace
} // namespace bench

int main(int argc, char** argv) {
    bench::Options const options = bench::parse(argc, argv);
    auto frames = kit::ExpectedFrames::decode(kit::ScreenGeometry{}, options.layout);
    if (!frames) {
        std::cerr << "launcher: " << frames.error() << "\n";
        return 1;
    }
    // The connection outlives the watch, whose shared-memory captures it frees at the end.
    std::optional<kit::XConnection> x;
    std::unique_ptr<bench::ScreenWatch> screen;
    if (options.desktop == bench::Options::Desktop::sway) {
        screen = std::make_unique<bench::SwayScreenWatch>(
            kit::SwayClient(kit::environment_with({}), 1), *frames, options.tolerance);
    } else if (options.desktop == bench::Options::Desktop::mutter ||
               options.desktop == bench::Options::Desktop::kwin) {
        auto session = kit::start_compositor(options.desktop == bench::Options::Desktop::mutter
                                                 ? kit::Compositor::Mutter
                                                 : kit::Compositor::KWin);
        if (!session) {
            std::cerr << "launcher: " << session.error() << "\n";
            return 1;
        }
        screen = std::make_unique<bench::CompositorScreenWatch>(std::move(*session), *frames,
                                                                options.tolerance);
    } else {
        char const* const display = std::getenv("DISPLAY");
        auto connection = kit::XConnection::open(display != nullptr ? display : "");
        if (!connection) {
            std::cerr << "launcher: " << connection.error() << "\n";
            return 1;
        }
        x = std::move(*connection);
        screen = std::make_unique<bench::XScreenWatch>(*x, *frames, options.tolerance);
    }
    if (options.mode == "place")
        return bench::run_place(options, static_cast<bench::CompositorScreenWatch&>(*screen));
    if (options.mode == "globals") {
        auto globals =
            static_cast<bench::CompositorScreenWatch&>(*screen).session().offered_globals();
        if (!globals) {
            std::cerr << "launcher: " << globals.error() << "\n";
            return 1;
        }
        std::cout << *globals;
        return 0;
    }
    if (options.mode == "startup")
        return bench::run_startup(options, *screen);
    return bench::run_cycle(options, *screen);
}
