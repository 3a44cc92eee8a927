#pragma once

#include "platform/result.h"
#include "unique_fd.h"

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace install_test {

// How a finished process ended.
struct ExitStatus {
    int wait_status = 0;

    bool exited_with(int code) const;
    // "exited with status N" or "killed by signal N".
    std::string describe() const;
};

// A finished command: how it ended and what it wrote to stdout and stderr, interleaved.
struct CommandResult {
    ExitStatus status;
    std::string output;

    bool succeeded() const { return status.exited_with(0); }
};

// Runs `argv` to its end; argv[0] is looked up in PATH. Its stdin is /dev/null and its
// environment this process's plus `extra_environment` ("NAME=value" entries, which win).
platform::Result<CommandResult> run_command(std::vector<std::string> const& argv,
                                            std::vector<std::string> const& extra_environment = {});

// "a b c", for messages.
std::string command_line(std::vector<std::string> const& argv);

// A process left running: the X server, the slideshow. Its stdin is /dev/null, its stdout and
// stderr go to one memory file. Killed and reaped if still running when destroyed.
class ChildProcess {
public:
    // Starts `argv` (argv[0] looked up in the PATH of `environment`). `pass_fd`, when set, is
    // given to the child as its descriptor 3.
    static platform::Result<ChildProcess> start(std::vector<std::string> const& argv,
                                                std::vector<std::string> const& environment,
                                                std::optional<int> pass_fd = std::nullopt);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(ChildProcess const&) = delete;
    ChildProcess& operator=(ChildProcess const&) = delete;
    ~ChildProcess();

    pid_t pid() const { return m_pid; }

    // Waits up to `timeout` for the process to end; nothing if it still runs then.
    std::optional<ExitStatus> wait_for_exit(std::chrono::milliseconds timeout);

    // Sends `signal` and waits up to `timeout`; then kills it for good.
    ExitStatus stop(int signal, std::chrono::milliseconds timeout);

    // Everything it has written so far.
    std::string output() const;

private:
    ChildProcess() = default;
    void kill_and_reap();

    pid_t m_pid = -1;
    UniqueFd m_pidfd; // readable once the process has ended
    UniqueFd m_output;
    std::optional<ExitStatus> m_exit;
};

} // namespace install_test
