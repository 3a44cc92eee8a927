// Starts one measured program on the X server of $DISPLAY and watches the screen from
// outside, the way a user sees it:
//
//   launcher startup --name N --layout slideshow|centred --runs R [options] -- program args
//     R start-ups, each timed from exec until picture 1 is fully on the screen (MIT-SHM
//     captures of its rectangle every millisecond), then the program is asked to close.
//   launcher cycle --name N --layout L --seconds S --sequence 1,2,...,1 [options] -- program
//     one run of S seconds, capturing the window every 10 ms to time each change of
//     picture; the program's CPU time and sleeps from /proc, its peak resident set from
//     /usr/bin/time -v, and the X server's resident set.
//
// Options: --uid U (run as that user and group), --tolerance T (largest colour difference
// accepted per channel, for viewers that decode or draw a little differently), --stderr F
// (the program's standard error: the trace build writes its trace there; in startup mode F
// is a prefix, one file per run), --time-file F, --xvfb-pid P, --poll-ms M.
//
// Results go to standard output as lines of "key value...".

#include "child_process.h"
#include "expected_pictures.h"
#include "monotonic_clock.h"
#include "process_stats.h"
#include "screen_reader.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bench {
namespace {

struct Options {
    std::string mode;
    std::string name;
    Layout layout = Layout::slideshow;
    int runs = 10;
    int warmups = 1;
    double seconds = 68.5;
    std::vector<int> sequence{1};
    std::optional<uid_t> uid;
    int tolerance = 0;
    std::string stderr_path;
    std::string time_file;
    std::optional<pid_t> xvfb_pid;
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
        else if (flag == "--layout")
            options.layout = value == "centred" ? Layout::centred : Layout::slideshow;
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
        else if (flag == "--poll-ms")
            options.poll_ms = std::stoi(value);
        else
            usage(("unknown option " + flag).c_str());
    }
    for (; i < argc; ++i)
        options.program.emplace_back(argv[i]);
    if (options.program.empty())
        usage("no program");
    if (options.mode != "startup" && options.mode != "cycle")
        usage("the mode is startup or cycle");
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

// Asks the program to close like a window manager would; kills it if it does not.
std::optional<int> close_program(ScreenReader& screen, ChildProcess& child,
                                 std::optional<pid_t> measured) {
    screen.close_top_level_windows();
    if (auto status = child.wait_for(3000))
        return status;
    std::fprintf(stderr, "launcher: the program did not close: terminating it\n");
    ::kill(measured.value_or(child.pid()), SIGTERM);
    if (auto status = child.wait_for(3000))
        return status;
    child.kill_now();
    return std::nullopt;
}

// Waits until picture `frame` has left the screen (the last run's window is gone).
void wait_until_gone(ScreenReader& screen, ExpectedPictures const& pictures, Options const& options,
                     int frame) {
    ScreenRect const area = pictures.visible_area(options.layout, frame);
    for (int tries = 0; tries < 200; ++tries) {
        std::uint32_t const* pixels = screen.capture(area);
        if (pixels == nullptr ||
            !pictures.shown(pixels, area, options.layout, frame, options.tolerance))
            return;
        sleep_until_ns(monotonic_ns() + 10'000'000);
    }
}

int run_startup(Options const& options, ScreenReader& screen, ExpectedPictures const& pictures) {
    std::int64_t const poll_ns =
        std::int64_t{options.poll_ms > 0 ? options.poll_ms : 1} * 1'000'000;
    ScreenRect const area = pictures.visible_area(options.layout, 1);
    constexpr std::int64_t timeout_ns = 10'000'000'000;
    int failures = 0;
    for (int run = 1 - options.warmups; run <= options.runs; ++run) {
        wait_until_gone(screen, pictures, options, 1);
        sleep_until_ns(monotonic_ns() + 100'000'000); // let the server settle
        std::string stderr_path;
        if (!options.stderr_path.empty())
            stderr_path = run >= 1 ? options.stderr_path + std::to_string(run) : "/dev/null";
        if (!stderr_path.empty())
            prepare_output_file(stderr_path, std::nullopt);
        auto child = ChildProcess::start({options.program, options.uid, stderr_path});
        if (!child)
            return 1;
        std::int64_t const started = monotonic_ns();
        std::int64_t seen = 0;
        int largest = 255;
        for (std::int64_t next = started; monotonic_ns() - started < timeout_ns; next += poll_ns) {
            sleep_until_ns(next);
            std::int64_t const before = monotonic_ns();
            std::uint32_t const* pixels = screen.capture(area);
            if (pixels == nullptr)
                continue;
            if (pictures.shown(pixels, area, options.layout, 1, options.tolerance)) {
                seen = before;
                break;
            }
            if (monotonic_ns() - started > timeout_ns - poll_ns)
                largest = pictures.largest_difference(pixels, area, options.layout, 1);
        }
        auto const status = close_program(screen, *child, std::nullopt);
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
                    options.name.c_str(), run, static_cast<long long>(child->exec_ns()),
                    static_cast<long long>(seen), to_ms(seen - child->exec_ns()),
                    status ? *status : -1);
        std::fflush(stdout);
    }
    return failures == 0 ? 0 : 1;
}

int run_cycle(Options const& options, ScreenReader& screen, ExpectedPictures const& pictures) {
    std::int64_t const poll_ns =
        std::int64_t{options.poll_ms > 0 ? options.poll_ms : 10} * 1'000'000;
    std::vector<std::string> argv = options.program;
    if (!options.time_file.empty()) {
        prepare_output_file(options.time_file, options.uid);
        argv.insert(argv.begin(), {"/usr/bin/time", "-v", "-o", options.time_file});
    }
    if (!options.stderr_path.empty())
        prepare_output_file(options.stderr_path, std::nullopt);
    std::int64_t xvfb_before = 0;
    std::int64_t xvfb_anon_before = 0;
    if (options.xvfb_pid) {
        xvfb_before = resident_kb(*options.xvfb_pid).value_or(0);
        xvfb_anon_before = anonymous_kb(*options.xvfb_pid).value_or(0);
    }
    std::int64_t xvfb_peak = xvfb_before;
    std::int64_t xvfb_anon_peak = xvfb_anon_before;

    auto child = ChildProcess::start({argv, options.uid, options.stderr_path});
    if (!child)
        return 1;
    std::optional<pid_t> measured;
    if (options.time_file.empty())
        measured = child->pid();

    std::size_t next_change = 0; // index into the sequence of the change awaited
    std::optional<ProcessStats> at_first;
    std::int64_t first_seen = 0;
    std::int64_t previous_poll = 0;
    std::int64_t next_rss_sample = 0;
    std::int64_t const end = monotonic_ns() + static_cast<std::int64_t>(options.seconds * 1e9);
    for (std::int64_t next = monotonic_ns(); next < end; next += poll_ns) {
        sleep_until_ns(next);
        if (!measured)
            measured = only_child(child->pid());
        std::int64_t const before = monotonic_ns();
        if (next_change < options.sequence.size()) {
            std::uint32_t const* pixels = screen.capture(window_area);
            int const frame = options.sequence[next_change];
            if (pixels != nullptr &&
                pictures.shown(pixels, window_area, options.layout, frame, options.tolerance)) {
                std::printf("change %s %zu frame %d seen_ns %lld previous_poll_ns %lld\n",
                            options.name.c_str(), next_change, frame,
                            static_cast<long long>(before), static_cast<long long>(previous_poll));
                std::fflush(stdout);
                if (next_change == 0 && measured) {
                    first_seen = before;
                    at_first = read_process_stats(*measured);
                }
                ++next_change;
            }
        }
        previous_poll = before;
        if (options.xvfb_pid && before >= next_rss_sample) {
            xvfb_peak = std::max(xvfb_peak, resident_kb(*options.xvfb_pid).value_or(0));
            xvfb_anon_peak = std::max(xvfb_anon_peak, anonymous_kb(*options.xvfb_pid).value_or(0));
            next_rss_sample = before + 1'000'000'000;
        }
    }
    std::int64_t const ended = monotonic_ns();
    std::optional<ProcessStats> at_end;
    std::vector<std::pair<std::string, std::int64_t>> mappings;
    std::vector<std::pair<std::string, std::int64_t>> summary;
    if (measured) {
        at_end = read_process_stats(*measured);
        mappings = resident_by_mapping(*measured);
        summary = resident_summary(*measured);
    }
    auto const status = close_program(screen, *child, measured);

    std::printf("cycle %s exec_ns %lld first_seen_ns %lld end_ns %lld\n", options.name.c_str(),
                static_cast<long long>(child->exec_ns()), static_cast<long long>(first_seen),
                static_cast<long long>(ended));
    if (at_end)
        std::printf("cpu %s total_ns %lld voluntary_switches %lld\n", options.name.c_str(),
                    static_cast<long long>(at_end->cpu_ns),
                    static_cast<long long>(at_end->voluntary_switches));
    if (at_first)
        std::printf("cpu_at_first %s total_ns %lld voluntary_switches %lld\n", options.name.c_str(),
                    static_cast<long long>(at_first->cpu_ns),
                    static_cast<long long>(at_first->voluntary_switches));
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
    std::printf("changes %s seen %zu of %zu status %d\n", options.name.c_str(), next_change,
                options.sequence.size(), status ? *status : -1);
    return next_change == options.sequence.size() ? 0 : 1;
}

} // namespace
} // namespace bench

int main(int argc, char** argv) {
    bench::Options const options = bench::parse(argc, argv);
    auto const pictures = bench::ExpectedPictures::decode();
    if (!pictures)
        return 1;
    auto screen = bench::ScreenReader::open();
    if (!screen)
        return 1;
    if (options.mode == "startup")
        return bench::run_startup(options, *screen, *pictures);
    return bench::run_cycle(options, *screen, *pictures);
}
