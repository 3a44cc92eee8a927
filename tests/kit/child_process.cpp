#include "kit/child_process.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <string_view>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <utility>

extern char** environ;

namespace kit {

namespace {

platform::Error system_error(std::string step) {
    return platform::Error{std::move(step), std::strerror(errno)};
}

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

std::vector<char*> pointers_to(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& text : strings)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

std::chrono::microseconds cpu_time_of(rusage const& usage) {
    auto const micros = [](timeval const& time) {
        return std::chrono::seconds{time.tv_sec} + std::chrono::microseconds{time.tv_usec};
    };
    return micros(usage.ru_utime) + micros(usage.ru_stime);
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

bool ExitStatus::core_dumped() const {
    return WIFSIGNALED(wait_status) && WCOREDUMP(wait_status);
}

std::string exited_with(int code) {
    return "exited with status " + std::to_string(code);
}

std::vector<std::string> environment_for(std::optional<std::string> const& display) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string_view const text{*entry};
        if (text.starts_with("DISPLAY=") || text.starts_with("WAYLAND_DISPLAY="))
            continue;
        environment.emplace_back(text);
    }
    if (display)
        environment.push_back("DISPLAY=" + *display);
    return environment;
}

platform::Result<StartGate> StartGate::create() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return system_error("creating a start gate");
    StartGate gate;
    gate.m_read = UniqueFd{ends[0]};
    gate.m_write = UniqueFd{ends[1]};
    return gate;
}

platform::Result<ChildProcess> ChildProcess::spawn(std::string const& path,
                                                   std::vector<std::string> const& arguments,
                                                   std::vector<std::string> const& environment,
                                                   SpawnOptions const& options) {
    std::vector<std::string> argv_text{path};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envp_text = environment;
    std::vector<char*> const argv = pointers_to(argv_text);
    std::vector<char*> const envp = pointers_to(envp_text);

    ChildProcess child;
    child.m_stdout = UniqueFd{::memfd_create("child-stdout", MFD_CLOEXEC)};
    child.m_stderr = UniqueFd{::memfd_create("child-stderr", MFD_CLOEXEC)};
    if (!child.m_stdout.valid() || !child.m_stderr.valid())
        return system_error("creating the output files of " + path);
    UniqueFd const null{::open("/dev/null", O_RDONLY | O_CLOEXEC)};
    if (!null.valid())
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
        // Only system calls from here to the exec: the parent may have other threads.
        auto const fail = [&report_write]() {
            int const error = errno;
            [[maybe_unused]] auto written = ::write(report_write.get(), &error, sizeof error);
            ::_exit(127);
        };
        ::dup2(null.get(), STDIN_FILENO);
        ::dup2(child.m_stdout.get(), STDOUT_FILENO);
        ::dup2(child.m_stderr.get(), STDERR_FILENO);
        if (options.gate != nullptr) {
            // The gate opens when the parent closes the last write end; this child's own
            // copy must not keep it shut.
            ::close(options.gate->write_fd());
            char byte = 0;
            while (::read(options.gate->read_fd(), &byte, 1) < 0 && errno == EINTR) {
            }
        }
        if (options.run_as) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(options.run_as->gid) != 0 ||
                ::setuid(options.run_as->uid) != 0)
                fail();
        }
        ::execve(path.c_str(), argv.data(), envp.data());
        fail();
    }
    child.m_pid = pid;
    child.m_started = Clock::now();
    report_write.reset();
    child.m_exec_report = std::move(report_read);
    if (options.gate != nullptr)
        return child;
    if (auto status = child.await_exec(); !status)
        return status.error();
    return child;
}

platform::Status ChildProcess::await_exec() {
    if (!m_exec_report.valid())
        return {};
    int exec_error = 0;
    ssize_t count = 0;
    do {
        count = ::read(m_exec_report.get(), &exec_error, sizeof exec_error);
    } while (count < 0 && errno == EINTR);
    m_started = Clock::now();
    m_exec_report.reset();
    if (count > 0) {
        wait_for_exit(std::chrono::seconds{1});
        return platform::Error{"executing the child", std::strerror(exec_error)};
    }
    return {};
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_started(other.m_started),
      m_exit(std::exchange(other.m_exit, std::nullopt)),
      m_exec_report(std::move(other.m_exec_report)), m_stdout(std::move(other.m_stdout)),
      m_stderr(std::move(other.m_stderr)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        kill_and_reap();
        m_pid = std::exchange(other.m_pid, -1);
        m_started = other.m_started;
        m_exit = std::exchange(other.m_exit, std::nullopt);
        m_exec_report = std::move(other.m_exec_report);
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
    rusage usage{};
    while (::wait4(m_pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    m_exit = ExitStatus{status, cpu_time_of(usage)};
}

std::optional<ExitStatus> ChildProcess::wait_for_exit(std::chrono::milliseconds timeout) {
    auto const deadline = Clock::now() + timeout;
    while (!m_exit) {
        int status = 0;
        rusage usage{};
        pid_t const result = ::wait4(m_pid, &status, WNOHANG, &usage);
        if (result == m_pid) {
            m_exit = ExitStatus{status, cpu_time_of(usage)};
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

} // namespace kit
