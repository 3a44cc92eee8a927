#pragma once

#include "kit/unique_fd.h"
#include "platform/result.h"

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kit {

// CLOCK_MONOTONIC, the clock of the program's own trace, so that times compare directly.
using Clock = std::chrono::steady_clock;

// How a process ended, as wait4 tells it.
struct ExitStatus {
    int wait_status = 0;
    std::chrono::microseconds cpu_time{0}; // user and system time over the process's life

    // "exited with status N" or "killed by signal N (name)": a readable value to compare.
    std::string describe() const;
    bool core_dumped() const;
};

std::string exited_with(int code);

// The environment of this process with DISPLAY and WAYLAND_DISPLAY removed, then DISPLAY set
// to `display` when one is given.
std::vector<std::string> environment_for(std::optional<std::string> const& display);

// The environment of this process with `overrides` ("NAME=value" entries, which win) added.
std::vector<std::string> environment_with(std::vector<std::string> const& overrides);

// "a b c", for messages.
std::string command_line(std::vector<std::string> const& argv);

// The user and group a child runs as, set between fork and exec (supplementary groups
// cleared). The caller must be root.
struct Credentials {
    uid_t uid = 0;
    gid_t gid = 0;
};

// Holds children between fork and exec until it opens, so that they all exec at once.
class StartGate {
public:
    static platform::Result<StartGate> create();

    // Lets every child held here go on to its exec.
    void open() { m_write.reset(); }

    int read_fd() const { return m_read.get(); }
    int write_fd() const { return m_write.get(); }

private:
    StartGate() = default;
    UniqueFd m_read;
    UniqueFd m_write;
};

struct SpawnOptions {
    std::optional<Credentials> run_as;
    StartGate const* gate = nullptr; // the child waits here before its exec
    std::optional<int> pass_fd;      // given to the child as its descriptor 3
    bool merge_output = false;       // stderr into the same file as stdout, interleaved
};

// A process started with fork and exec, in a process group of its own. A program named without
// a slash is looked up in the PATH of its environment. Its stdin is /dev/null and its stdout
// and stderr are kept in memory files for the caller to read. Killed with its process group, if
// still running, when destroyed.
class ChildProcess {
public:
    static platform::Result<ChildProcess> spawn(std::string const& program,
                                                std::vector<std::string> const& arguments,
                                                std::vector<std::string> const& environment,
                                                SpawnOptions const& options = {});

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(ChildProcess const&) = delete;
    ChildProcess& operator=(ChildProcess const&) = delete;
    ~ChildProcess();

    pid_t pid() const { return m_pid; }

    // Waits for the exec of a child started at a gate, once the gate is open; fails if the
    // exec failed. A child started without a gate has passed this already.
    platform::Outcome await_exec();

    // The moment the child called exec, read on its side; timings of the program are
    // measured from it.
    Clock::time_point started() const;
    Clock::duration elapsed() const { return Clock::now() - started(); }

    // Waits up to `timeout` for the process to end; nothing if it still runs.
    std::optional<ExitStatus> wait_for_exit(std::chrono::milliseconds timeout);
    bool running() { return !wait_for_exit(std::chrono::milliseconds{0}); }

    // Sends `signal` and waits up to `timeout` for the end; then kills it for good.
    ExitStatus stop(int signal = SIGTERM,
                    std::chrono::milliseconds timeout = std::chrono::milliseconds{5000});

    // Everything written so far; with merge_output, standard_output() holds both.
    std::string standard_output() const;
    std::string error_output() const;

private:
    ChildProcess() = default;
    void kill_and_reap();
    void reap(int options);

    pid_t m_pid = -1;
    UniqueFd m_pidfd; // readable once the process has ended
    std::optional<ExitStatus> m_exit;
    UniqueFd m_exec_report; // until the exec is confirmed
    UniqueFd m_stdout;
    UniqueFd m_stderr;
    Clock::rep* m_exec_time = nullptr; // a page shared with the child
};

// A finished command: how it ended and what it wrote to stdout and stderr, interleaved.
struct CommandResult {
    ExitStatus status;
    std::string output;

    bool succeeded() const { return status.describe() == exited_with(0); }
};

// Runs `argv` to its end in this process's environment plus `extra_environment`.
platform::Result<CommandResult> run_command(std::vector<std::string> const& argv,
                                            std::vector<std::string> const& extra_environment = {});

} // namespace kit
