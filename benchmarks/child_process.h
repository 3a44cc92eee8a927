#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace bench {

// A measured program started by fork and exec, optionally as another user (so that its
// per-user single-instance lock is not the one of the person running the benchmarks).
class ChildProcess {
public:
    struct Options {
        std::vector<std::string> argv;
        std::optional<uid_t> uid; // also the group id; supplementary groups are dropped
        std::string stderr_path;  // empty: inherit
    };

    // Starts the program; fails with a message on standard error (and no process).
    static std::optional<ChildProcess> start(Options const& options);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(ChildProcess const&) = delete;
    ChildProcess& operator=(ChildProcess const&) = delete;
    ~ChildProcess(); // kills and reaps a child still running

    pid_t pid() const { return m_pid; }
    // CLOCK_MONOTONIC just before execve, taken in the child.
    std::int64_t exec_ns() const;

    // Waits up to `timeout_ms` for the child to end; its wait status, or none on timeout.
    std::optional<int> wait_for(int timeout_ms);
    void kill_now();

private:
    ChildProcess(pid_t pid, std::int64_t* exec_ns) : m_pid(pid), m_exec_ns(exec_ns) {}

    pid_t m_pid = -1;
    std::int64_t* m_exec_ns = nullptr; // a page shared with the child
};

} // namespace bench
