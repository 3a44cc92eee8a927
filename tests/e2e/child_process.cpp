/*
 * Starts a program with fork and execve, gathers its output in memory files and follows its life
 * through waitpid. A spawned child is either polled by wait_for_exit or ended by kill_and_reap,
 * and both store the result in m_exit. Once m_exit is set the pid has been reaped, so it must not
 * be signalled or waited for again: the system may give the number to another process. With files
 * instead of pipes, the child needs no reader to keep writing, and its text can be read while it
 * runs or after it ends.
 */
#include "child_process.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <string_view>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <utility>

extern char** environ;

namespace e2e {

namespace {

platform::Error system_error(std::string step) {
    return platform::Error{std::move(step), std::strerror(errno)};
}

// Reads by explicit offset because the child's descriptors share one file position with fd: a
// plain read or a seek here would move the place where the child writes next. An error ends the
// loop like end of file, returning what was read so far.
std::string read_all(int fd) {
    std::string text;
    char buffer[4096];
    off_t offset = 0;
    for (;;) {
        ssize_t const count = ::pread(fd, buffer, sizeof buffer, offset);
        if (count <= 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(count));
        offset += count;
    }
}

// The pointers lead into the given strings, which must stay alive and unchanged until execve; the
// closing null is how execve finds the end.
std::vector<char*> pointers_to(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& text : strings)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

std::string ExitStatus::describe() const {
    if (WIFEXITED(wait_status))
        return exited_with(WEXITSTATUS(wait_status));
    if (WIFSIGNALED(wait_status)) {
        int const signal_number = WTERMSIG(wait_status);
        return "killed by signal " + std::to_string(signal_number) + " (" +
               strsignal(signal_number) + ")";
    }
    return "stopped with wait status " + std::to_string(wait_status);
}

std::string exited_with(int code) {
    return "exited with status " + std::to_string(code);
}

std::vector<std::string> environment_for(std::optional<std::string> const& display) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string_view const text{*entry};
        // Both display variables are dropped, so the child cannot inherit the desktop the tests
        // run on. With ":5" given, DISPLAY=:5 is the sole display entry; with nullopt there is
        // none.
        if (text.starts_with("DISPLAY=") || text.starts_with("WAYLAND_DISPLAY="))
            continue;
        environment.emplace_back(text);
    }
    if (display)
        environment.push_back("DISPLAY=" + *display);
    return environment;
}

platform::Result<ChildProcess> ChildProcess::spawn(std::string const& path,
                                                   std::vector<std::string> const& arguments,
                                                   std::vector<std::string> const& environment) {
    // The path doubles as argv[0]. All vectors are built before the fork, leaving the child only
    // system calls to make.
    std::vector<std::string> argv_text{path};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envp_text = environment;
    std::vector<char*> const argv = pointers_to(argv_text);
    std::vector<char*> const envp = pointers_to(envp_text);

    ChildProcess child;
    child.m_stdout = UniqueFd{::memfd_create("child-stdout", MFD_CLOEXEC)};
    child.m_stderr = UniqueFd{::memfd_create("child-stderr", MFD_CLOEXEC)};
    if (!child.m_stdout || !child.m_stderr)
        return system_error("creating the output files of " + path);
    UniqueFd const null{::open("/dev/null", O_RDONLY | O_CLOEXEC)};
    if (!null)
        return system_error("opening /dev/null");
    // Closed by a successful exec; carries errno back when exec fails.
    int exec_report[2];
    if (::pipe2(exec_report, O_CLOEXEC) != 0)
        return system_error("creating a pipe");
    UniqueFd report_read{exec_report[0]};
    UniqueFd report_write{exec_report[1]};

    pid_t const pid = ::fork();
    if (pid < 0)
        return system_error("starting " + path);
    if (pid == 0) {
        ::dup2(null.get(), STDIN_FILENO);
        ::dup2(child.m_stdout.get(), STDOUT_FILENO);
        ::dup2(child.m_stderr.get(), STDERR_FILENO);
        ::execve(path.c_str(), argv.data(), envp.data());
        int const error = errno;
        [[maybe_unused]] auto written = ::write(report_write.get(), &error, sizeof error);
        ::_exit(127);
    }
    child.m_pid = pid;
    // The parent must drop its own write end, or the read below would never see end of file after
    // a successful exec.
    report_write.reset();
    int exec_error = 0;
    ssize_t count = 0;
    do {
        count = ::read(report_read.get(), &exec_error, sizeof exec_error);
    } while (count < 0 && errno == EINTR);
    child.m_started = Clock::now();
    // No bytes means exec closed the pipe; otherwise exec_error holds the child's errno, and the
    // wait reaps the child, which exits with 127.
    if (count > 0) {
        child.wait_for_exit(std::chrono::seconds{1});
        return platform::Error{"executing " + path, std::strerror(exec_error)};
    }
    return child;
}

// The source's pid becomes -1, so its destructor leaves the child to the new owner.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_started(other.m_started),
      m_exit(std::exchange(other.m_exit, std::nullopt)), m_stdout(std::move(other.m_stdout)),
      m_stderr(std::move(other.m_stderr)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        kill_and_reap();
        m_pid = std::exchange(other.m_pid, -1);
        m_started = other.m_started;
        m_exit = std::exchange(other.m_exit, std::nullopt);
        m_stdout = std::move(other.m_stdout);
        m_stderr = std::move(other.m_stderr);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    kill_and_reap();
}

void ChildProcess::kill_and_reap() {
    if (m_pid <= 0 || m_exit)
        return;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_exit = ExitStatus{status};
}

// Checks at least once, even with a zero timeout, then every 5 ms. An empty result leaves the
// child running, and a later call can wait again.
std::optional<ExitStatus> ChildProcess::wait_for_exit(std::chrono::milliseconds timeout) {
    auto const deadline = Clock::now() + timeout;
    while (!m_exit) {
        int status = 0;
        pid_t const result = ::waitpid(m_pid, &status, WNOHANG);
        if (result == m_pid) {
            m_exit = ExitStatus{status};
            break;
        }
        if (result < 0 && errno != EINTR)
            break;
        if (Clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds{5});
    }
    return m_exit;
}

std::string ChildProcess::standard_output() const {
    return read_all(m_stdout.get());
}

std::string ChildProcess::error_output() const {
    return read_all(m_stderr.get());
}

} // namespace e2e
