/*
 * Finds, waits for and ends processes that the tests did not start directly, reading /proc for
 * state and parentage and using waitpid to collect exit statuses. adopt_orphans() has to run
 * first: without it, a process whose starter has ended is reparented elsewhere, and waitpid here
 * cannot reach it. A test then finds the window, gets from it the owning pid, and waits on that
 * pid or its adopted parent. A status can be collected only once, so the functions that reap
 * compete for the same children, and reap_orphans(), which takes whatever is left, belongs at the
 * end.
 */
#include "desktop_session.h"

#include "kit/error_printer.h"
#include "kit/poll_until.h"
#include "kit/window_properties.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>

namespace desktop {

namespace {

// The pause between two looks at a process or window, so a change may be noticed about this much
// late.
constexpr auto poll_interval = 20ms;

} // namespace

std::string slideshow_executable() {
    return SLIDESHOW_EXECUTABLE;
}

// The static keeps the result of the first call, failure included: after a failed decode the
// optional stays empty, and later calls throw without decoding again. The reference stays valid
// until the program exits.
kit::ExpectedFrames const& expected_frames() {
    static std::optional<kit::ExpectedFrames> const frames = [] {
        auto decoded = kit::ExpectedFrames::decode();
        EXPECT_TRUE(decoded) << decoded.error();
        return decoded ? std::optional{std::move(*decoded)} : std::nullopt;
    }();
    if (!frames)
        throw std::runtime_error("the built-in pictures could not be decoded");
    return *frames;
}

// The setting belongs to the whole process and outlasts the test that made it. ASSERT_EQ returns
// from this function only, so a caller goes on after a failure unless it checks for one.
void adopt_orphans() {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1UL, 0UL, 0UL, 0UL), 0)
        << "prctl(PR_SET_CHILD_SUBREAPER): " << std::strerror(errno);
}

namespace {

struct ChildState {
    pid_t pid = 0;
    char state = 0; // 'Z' once it has ended
};

// This process's children, read from /proc.
std::vector<ChildState> child_states() {
    std::vector<ChildState> found;
    // Entries that are not processes mostly have no readable status file and yield no lines.
    // "self" does have one, but its PPid is this process's parent, so it never matches and its
    // name is never parsed as a number.
    for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream status_file(entry.path() / "status");
        std::string line;
        char state = 0;
        while (std::getline(status_file, line)) {
            // In "State:\tS (sleeping)" the label takes indexes 0 to 5 and the tab 6, so the
            // letter is at 7. The kernel writes this line before PPid, so the state is known when
            // the parent matches.
            if (line.starts_with("State:") && line.size() > 7)
                state = line[7];
            if (line.starts_with("PPid:") && std::stol(line.substr(5)) == ::getpid())
                found.push_back({static_cast<pid_t>(std::stol(entry.path().filename())), state});
        }
    }
    return found;
}

// This process's children that are still running.
std::vector<pid_t> running_children() {
    std::vector<pid_t> running;
    for (ChildState const& child : child_states()) {
        if (child.state != 'Z')
            running.push_back(child.pid);
    }
    return running;
}

} // namespace

std::vector<pid_t> children() {
    std::vector<pid_t> pids;
    for (ChildState const& child : child_states())
        pids.push_back(child.pid);
    return pids;
}

// Escalates in steps: with a grace of 3 s, SIGTERM goes out after 3 s and SIGKILL 2 s later. After
// that signal is 0 and nothing more is sent, but the loop still runs until waitpid reports that no
// children are left.
void reap_orphans(std::chrono::milliseconds grace) {
    auto deadline = kit::Clock::now() + grace;
    int signal = SIGTERM;
    for (;;) {
        int status = 0;
        // Pid -1 takes any child, including one that a ChildProcess object still expects to wait
        // for.
        pid_t const ended = ::waitpid(-1, &status, WNOHANG);
        // Looks again without sleeping, so that several ended children are reaped in one go.
        if (ended > 0)
            continue;
        if (ended < 0) // no children left
            return;
        if (signal != 0 && kit::Clock::now() >= deadline) {
            for (pid_t const child : running_children())
                ::kill(child, signal);
            signal = signal == SIGTERM ? SIGKILL : 0;
            deadline = kit::Clock::now() + 2s;
        }
        std::this_thread::sleep_for(poll_interval);
    }
}

platform::Result<::Window> wait_for_slideshow_window(kit::XConnection const& x,
                                                     std::chrono::milliseconds timeout) {
    std::vector<::Window> viewable;
    auto const one = kit::poll_until(
        [&] {
            // Each poll counts afresh; the list left by the last one supplies the number in the
            // error message. Two viewable windows keep the wait going just as none does.
            viewable.clear();
            for (::Window const window : kit::slideshow_windows(x)) {
                auto const place = kit::window_place(x, window);
                if (place && place->viewable)
                    viewable.push_back(window);
            }
            return viewable.size() == 1;
        },
        timeout, poll_interval);
    if (one)
        return viewable.front();
    return platform::Error{"waiting for the slideshow window",
                           std::to_string(viewable.size()) + " on screen after " +
                               std::to_string(timeout.count()) + " ms"};
}

std::optional<pid_t> window_pid(kit::XConnection const& x, ::Window window) {
    auto const pid = kit::cardinal_property(x, window, "_NET_WM_PID");
    // A window without the property, or with more than one value in it, gives no pid.
    if (pid.size() != 1)
        return std::nullopt;
    return static_cast<pid_t>(pid.front());
}

std::vector<pid_t> running_slideshows(std::string const& executable_path) {
    namespace fs = std::filesystem;
    // The exe links in /proc hold resolved paths, so the path must be free of symlinks to compare
    // equal. canonical() throws if the file does not exist.
    fs::path const executable = fs::canonical(executable_path);
    std::vector<pid_t> found;
    for (auto const& entry : fs::directory_iterator("/proc")) {
        std::string const name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // With an error code, a process that ends during the scan, or whose link may not be read,
        // is passed over instead of throwing.
        std::error_code error;
        // A zombie has no executable left to name.
        fs::path const target = fs::read_symlink(entry.path() / "exe", error);
        if (!error && target == executable)
            found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

std::optional<pid_t> parent_of(pid_t pid) {
    std::ifstream status_file("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status_file, line);) {
        if (line.starts_with("PPid:"))
            return static_cast<pid_t>(std::stol(line.substr(5)));
    }
    return std::nullopt;
}

std::optional<std::pair<pid_t, int>> reap_ended_orphan(std::chrono::milliseconds timeout,
                                                       std::vector<pid_t> const& known) {
    return kit::poll_until(
        [&]() -> std::optional<std::pair<pid_t, int>> {
            for (ChildState const& child : child_states()) {
                int status = 0;
                // The order matters: waitpid comes last because it consumes the status, and it
                // names one pid so that a child in `known` keeps its own for whoever waits for it.
                if (child.state == 'Z' && std::ranges::find(known, child.pid) == known.end() &&
                    ::waitpid(child.pid, &status, WNOHANG) == child.pid)
                    return std::pair{child.pid, status};
            }
            return std::nullopt;
        },
        timeout, poll_interval);
}

::testing::AssertionResult adopted_process_ends_cleanly(pid_t pid,
                                                        std::chrono::milliseconds timeout) {
    int status = 0;
    pid_t ended = 0;
    // The result of the poll is not needed, since `ended` tells the three outcomes apart: the pid
    // once reaped, -1 when it is not a child to wait for, 0 when it still runs at the timeout.
    kit::poll_until(
        [&] {
            ended = ::waitpid(pid, &status, WNOHANG);
            return ended != 0;
        },
        timeout, poll_interval);
    if (ended == pid) {
        // A process killed by a signal fails here too, as WIFEXITED is false for it. The message
        // shows the raw wait status, in which exit code 1 appears as 256.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the slideshow (pid " << pid << ") ended with wait status " << status;
    }
    if (ended < 0)
        return ::testing::AssertionFailure()
               << "cannot wait for pid " << pid << ": " << std::strerror(errno);
    return ::testing::AssertionFailure()
           << "the slideshow (pid " << pid << ") still runs " << timeout.count() << " ms later";
}

platform::Result<std::string> run_command(std::vector<std::string> const& command,
                                          std::string const& display) {
    // The first element is the program and the rest are its arguments, so `command` must not be
    // empty.
    std::vector<std::string> const arguments(command.begin() + 1, command.end());
    auto process =
        kit::ChildProcess::spawn(command.front(), arguments, kit::environment_for(display));
    if (!process)
        return process.error();
    auto const status = process->wait_for_exit(10s);
    std::string const step = "running " + command.front();
    if (!status)
        return platform::Error{step, "still running after 10 s"};
    // Any other ending, a signal included, becomes an error that carries what the command wrote to
    // its error output.
    if (status->describe() != kit::exited_with(0))
        return platform::Error{step, status->describe() + ": " + process->error_output()};
    return process->standard_output();
}

} // namespace desktop
