#pragma once

#include "platform/linux/unique_fd.h"
#include "platform/result.h"

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kit {

using platform::linux::UniqueFd;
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
};

// A process started with fork and exec. Its stdin is /dev/null and its stdout and stderr are
// kept in memory files for the test to read. Killed, if still running, when destroyed.
class ChildProcess {
public:
    static platform::Result<ChildProcess> spawn(std::string const& path,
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
    platform::Status await_exec();

    // The moment exec succeeded; timings of the program are measured from it.
    Clock::time_point started() const { return m_started; }
    Clock::duration elapsed() const { return Clock::now() - m_started; }

    // Waits up to `timeout` for the process to end; nothing if it still runs.
    std::optional<ExitStatus> wait_for_exit(std::chrono::milliseconds timeout);
    bool running() { return !wait_for_exit(std::chrono::milliseconds{0}); }

    std::string standard_output() const;
    std::string error_output() const;

private:
    ChildProcess() = default;
    void kill_and_reap();

    pid_t m_pid = -1;
    Clock::time_point m_started;
    std::optional<ExitStatus> m_exit;
    UniqueFd m_exec_report; // until the exec is confirmed
    UniqueFd m_stdout;
    UniqueFd m_stderr;
};

} // namespace kit
