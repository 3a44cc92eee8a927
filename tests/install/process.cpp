/*
 * Runs other programs through posix_spawn in two ways. run_command waits for the end and gathers
 * the output through a pipe, while ChildProcess leaves the program running, to be waited for,
 * signalled and read in between. Both send the child's stdout and stderr to one descriptor with
 * FileActions and share spawn and reap. Once m_exit is set, the process is neither signalled nor
 * waited for again, since the system may give its number to another process.
 */
#include "process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace install_test {

using platform::Error;
using platform::Result;

namespace {

Error system_error(std::string step, int error_number = errno) {
    return Error{std::move(step), std::strerror(error_number)};
}

// The argv or envp array that posix_spawn wants, pointing into `strings`.
std::vector<char*> c_strings(std::vector<std::string> const& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (std::string const& text : strings)
        pointers.push_back(const_cast<char*>(text.c_str()));
    // The terminating null that exec expects. The pointers refer to the caller's strings, which
    // must outlive the array.
    pointers.push_back(nullptr);
    return pointers;
}

std::vector<std::string> this_environment_with(std::vector<std::string> const& extra) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string const text = *entry;
        // Keeps the '=', so an extra "PATH=/bin" replaces PATH but not a variable such as PATHS.
        auto const name = text.substr(0, text.find('=') + 1);
        bool overridden = false;
        for (std::string const& replacement : extra)
            overridden = overridden || replacement.starts_with(name);
        if (!overridden)
            environment.push_back(text);
    }
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
}

// posix_spawn's file actions, released on every path.
class FileActions {
public:
    FileActions() { m_ok = ::posix_spawn_file_actions_init(&m_actions) == 0; }
    FileActions(FileActions const&) = delete;
    FileActions& operator=(FileActions const&) = delete;
    ~FileActions() {
        // Only actions that were initialised may be destroyed.
        if (m_ok)
            ::posix_spawn_file_actions_destroy(&m_actions);
    }

    bool ok() const { return m_ok; }
    posix_spawn_file_actions_t* get() { return &m_actions; }

    // stdin from /dev/null; stdout and stderr to `output`.
    bool redirect(int output) {
        return ::posix_spawn_file_actions_addopen(&m_actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
               ::posix_spawn_file_actions_adddup2(&m_actions, output, 1) == 0 &&
               ::posix_spawn_file_actions_adddup2(&m_actions, output, 2) == 0;
    }

private:
    posix_spawn_file_actions_t m_actions{};
    bool m_ok = false;
};

// argv must not be empty: at(0) throws otherwise.
Result<pid_t> spawn(std::vector<std::string> const& argv,
                    std::vector<std::string> const& environment, FileActions& actions) {
    auto arguments = c_strings(argv);
    auto variables = c_strings(environment);
    pid_t pid = -1;
    int const failed = ::posix_spawnp(&pid, argv.at(0).c_str(), actions.get(), nullptr,
                                      arguments.data(), variables.data());
    // posix_spawnp returns its error number instead of setting errno, so it is handed on
    // explicitly.
    if (failed != 0)
        return system_error("starting " + argv.at(0), failed);
    return pid;
}

Result<ExitStatus> reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        // A signal handler may interrupt the wait; that is no failure.
        if (errno != EINTR)
            return system_error("waiting for process " + std::to_string(pid));
    }
    return ExitStatus{status};
}

} // namespace

bool ExitStatus::exited_with(int code) const {
    return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == code;
}

// On Linux wait status 256 reads "exited with status 1", and 9 reads "killed by signal 9
// (Killed)".
std::string ExitStatus::describe() const {
    if (WIFEXITED(wait_status))
        return "exited with status " + std::to_string(WEXITSTATUS(wait_status));
    if (WIFSIGNALED(wait_status))
        return "killed by signal " + std::to_string(WTERMSIG(wait_status)) + " (" +
               ::strsignal(WTERMSIG(wait_status)) + ")";
    return "ended with wait status " + std::to_string(wait_status);
}

// Joined without quoting, so it suits messages and not a shell.
std::string command_line(std::vector<std::string> const& argv) {
    std::string line;
    for (std::string const& argument : argv)
        line += (line.empty() ? "" : " ") + argument;
    return line;
}

Result<CommandResult> run_command(std::vector<std::string> const& argv,
                                  std::vector<std::string> const& extra_environment) {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return system_error("making a pipe");
    UniqueFd read_end(ends[0]);
    UniqueFd write_end(ends[1]);

    FileActions actions;
    if (!actions.ok() || !actions.redirect(write_end.get()))
        return system_error("preparing to start " + argv.at(0));
    auto pid = spawn(argv, this_environment_with(extra_environment), actions);
    if (!pid)
        return pid.error();
    // While this process holds a write end, read() cannot report the end of the output and the
    // loop below would hang.
    write_end.reset();

    CommandResult result;
    char buffer[4096];
    // Reads to the end before reaping: a child that fills the pipe blocks until someone reads, so
    // waiting for it first could deadlock.
    for (;;) {
        ssize_t const count = ::read(read_end.get(), buffer, sizeof buffer);
        if (count > 0)
            result.output.append(buffer, static_cast<std::size_t>(count));
        else if (count == 0 || errno != EINTR)
            break;
    }
    auto status = reap(*pid);
    if (!status)
        return status.error();
    result.status = *status;
    return result;
}

Result<ChildProcess> ChildProcess::start(std::vector<std::string> const& argv,
                                         std::vector<std::string> const& environment,
                                         std::optional<int> pass_fd) {
    ChildProcess child;
    // A memory file takes output without blocking the child, even when nobody reads it until
    // later.
    child.m_output = UniqueFd(::memfd_create("child-output", MFD_CLOEXEC));
    if (!child.m_output.valid())
        return system_error("making a memory file for the output of " + argv.at(0));

    FileActions actions;
    if (!actions.ok() || !actions.redirect(child.m_output.get()))
        return system_error("preparing to start " + argv.at(0));
    // Declared outside the if, so that the copy is still open when the child is spawned.
    UniqueFd passed;
    if (pass_fd) {
        // A copy above 3, so that dup2 onto 3 always happens and clears close-on-exec.
        passed = UniqueFd(::fcntl(*pass_fd, F_DUPFD_CLOEXEC, 10));
        if (!passed.valid() || ::posix_spawn_file_actions_adddup2(actions.get(), passed.get(), 3))
            return system_error("passing a descriptor to " + argv.at(0));
    }
    // Unlike in run_command, the child gets just the given variables and inherits none.
    auto pid = spawn(argv, environment, actions);
    if (!pid)
        return pid.error();
    // Set before the pidfd is opened, so that a failure there still kills and reaps the child
    // through the destructor.
    child.m_pid = *pid;
    // A pidfd becomes readable when its process ends, which lets poll wait with a timeout.
    child.m_pidfd = UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, child.m_pid, 0)));
    if (!child.m_pidfd.valid())
        return system_error("watching process " + std::to_string(child.m_pid));
    return child;
}

// The source is left with pid -1, so its destructor touches no process.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_pidfd(std::move(other.m_pidfd)),
      m_output(std::move(other.m_output)), m_exit(std::exchange(other.m_exit, std::nullopt)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The process held so far must end first, or its number would be lost and nobody would
        // reap it.
        kill_and_reap();
        m_pid = std::exchange(other.m_pid, -1);
        m_pidfd = std::move(other.m_pidfd);
        m_output = std::move(other.m_output);
        m_exit = std::exchange(other.m_exit, std::nullopt);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    kill_and_reap();
}

void ChildProcess::kill_and_reap() {
    // The check on m_pid matters: kill() with -1 signals every process it may reach.
    if (m_pid <= 0 || m_exit)
        return;
    ::kill(m_pid, SIGKILL);
    if (auto status = reap(m_pid))
        m_exit = *status;
}

std::optional<ExitStatus> ChildProcess::wait_for_exit(std::chrono::milliseconds timeout) {
    if (m_exit || m_pid <= 0)
        return m_exit;
    pollfd watch{m_pidfd.get(), POLLIN, 0};
    auto const deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Worked out anew after an interruption. Clamped to 0, because a negative timeout makes
        // poll wait without limit.
        auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        int const ready = ::poll(&watch, 1, static_cast<int>(std::max<long>(left.count(), 0)));
        if (ready > 0)
            break;
        // On a timeout the process keeps running and can be waited for again.
        if (ready == 0 || errno != EINTR)
            return std::nullopt;
    }
    if (auto status = reap(m_pid))
        m_exit = *status;
    return m_exit;
}

// Sends the signal, and uses SIGKILL if the process outlasts the timeout. Without a process, or if
// reaping fails, the result is a default ExitStatus.
ExitStatus ChildProcess::stop(int signal, std::chrono::milliseconds timeout) {
    if (!m_exit && m_pid > 0) {
        ::kill(m_pid, signal);
        if (!wait_for_exit(timeout))
            kill_and_reap();
    }
    return m_exit.value_or(ExitStatus{});
}

std::string ChildProcess::output() const {
    std::string text;
    struct stat info {};
    if (!m_output.valid() || ::fstat(m_output.get(), &info) != 0)
        return text;
    text.resize(static_cast<std::size_t>(info.st_size));
    // The child's stdout shares this descriptor's file offset; pread leaves it alone, where
    // seeking back and reading would shift the child's next write.
    ssize_t const count = ::pread(m_output.get(), text.data(), text.size(), 0);
    text.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    return text;
}

} // namespace install_test
