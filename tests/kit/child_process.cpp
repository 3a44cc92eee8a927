/*
 * Starts child processes and follows them until they are reaped. spawn prepares the strings and
 * descriptors, then forks; the child connects its output, waits at the gate if there is one,
 * changes user if asked and execs. Memory files carry its output, a close-on-exec pipe reports a
 * failed exec, and a shared page holds the time of the exec. Waiting goes through the pidfd, and
 * reap records the end in m_exit, after which the pid is no longer signalled or waited for.
 * run_command builds on this for commands that run to their end.
 */
#include "kit/child_process.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <string_view>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <utility>

extern char** environ;

namespace kit {

namespace {

platform::Error system_error(std::string step, int error_number = errno) {
    return platform::Error{std::move(step), std::strerror(error_number)};
}

// Reads by explicit offset because the child's descriptor shares its file position with this one:
// a plain read would start where the child last wrote, and seeking back would move the place of
// its next write.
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

// The pointers lead into `strings`, which must stay alive and unchanged while they are used. The
// null at the end is how execve finds the end of the list.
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

std::vector<std::string> this_environment() {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
        environment.emplace_back(*entry);
    return environment;
}

// `program` itself when it names a path, else the first executable of that name in the
// PATH of `environment`.
std::string resolve(std::string const& program, std::vector<std::string> const& environment) {
    if (program.find('/') != std::string::npos)
        return program;
    std::string_view search = "/usr/local/bin:/usr/bin:/bin";
    // There is no break, so the last PATH entry wins if there are several.
    for (std::string const& entry : environment) {
        if (entry.starts_with("PATH="))
            search = std::string_view{entry}.substr(5);
    }
    // With "/a:/b" the first round tries the program in /a and leaves "/b"; the second finds no
    // colon, takes all that is left and empties the search.
    while (!search.empty()) {
        auto const colon = search.find(':');
        std::string candidate{search.substr(0, colon)};
        candidate += "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        search = colon == std::string_view::npos ? std::string_view{} : search.substr(colon + 1);
    }
    // Nothing matched, so execve gets the bare name and its error comes back through the exec
    // report.
    return program;
}

} // namespace

std::string ExitStatus::describe() const {
    // CommandResult::succeeded compares this text with exited_with(0), so both must be worded by
    // the same function. A wait status of 256, for example, gives "exited with status 1".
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
    for (std::string& entry : this_environment()) {
        // Both variables go, so that a child started without a display doesn't inherit either
        // route to the session this process runs in.
        if (!entry.starts_with("DISPLAY=") && !entry.starts_with("WAYLAND_DISPLAY="))
            environment.push_back(std::move(entry));
    }
    if (display)
        environment.push_back("DISPLAY=" + *display);
    return environment;
}

std::vector<std::string> environment_with(std::vector<std::string> const& overrides) {
    std::vector<std::string> environment;
    for (std::string& entry : this_environment()) {
        // The name keeps its '=': without it, an override "PATHS=x" would begin with "PATH" and
        // drop the inherited PATH. Replaced entries are left out, not just followed by the new
        // ones, because getenv returns the first match.
        std::string const name = entry.substr(0, entry.find('=') + 1);
        if (std::ranges::none_of(overrides, [&name](std::string const& replacement) {
                return replacement.starts_with(name);
            }))
            environment.push_back(std::move(entry));
    }
    environment.insert(environment.end(), overrides.begin(), overrides.end());
    return environment;
}

std::string command_line(std::vector<std::string> const& argv) {
    std::string line;
    for (std::string const& argument : argv)
        line += (line.empty() ? "" : " ") + argument;
    return line;
}

// No byte is written to this pipe. Held children block in read until its last write end is closed,
// so a single close releases them together.
platform::Result<StartGate> StartGate::create() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return system_error("creating a start gate");
    StartGate gate;
    gate.m_read = UniqueFd{ends[0]};
    gate.m_write = UniqueFd{ends[1]};
    return gate;
}

platform::Result<ChildProcess> ChildProcess::spawn(std::string const& program,
                                                   std::vector<std::string> const& arguments,
                                                   std::vector<std::string> const& environment,
                                                   SpawnOptions const& options) {
    // All strings and pointer arrays are built before the fork, since allocating in the child
    // could deadlock on a lock held by another thread. The child's argv[0] stays the name as
    // given; only execve sees the resolved path.
    std::string const path = resolve(program, environment);
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envp_text = environment;
    std::vector<char*> const argv = pointers_to(argv_text);
    std::vector<char*> const envp = pointers_to(envp_text);

    // Until the fork m_pid is -1, so an early return only closes the descriptors and unmaps the
    // page.
    ChildProcess child;
    child.m_stdout = UniqueFd{::memfd_create("child-stdout", MFD_CLOEXEC)};
    child.m_stderr = UniqueFd{::memfd_create("child-stderr", MFD_CLOEXEC)};
    if (!child.m_stdout || !child.m_stderr)
        return system_error("creating the output files of " + program);
    UniqueFd const null{::open("/dev/null", O_RDONLY | O_CLOEXEC)};
    if (!null)
        return system_error("opening /dev/null");
    // The mapping must be shared: in ordinary memory the child's store after the fork would change
    // only its own copy. The exec drops the child's mapping, while the parent's stays.
    void* const page = ::mmap(nullptr, sizeof(Clock::rep), PROT_READ | PROT_WRITE,
                              MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED)
        return system_error("sharing a page with " + program);
    child.m_exec_time = static_cast<Clock::rep*>(page);
    *child.m_exec_time = 0;
    // A copy above 3, so that dup2 onto 3 always happens and clears close-on-exec.
    UniqueFd passed;
    if (options.pass_fd) {
        passed = UniqueFd{::fcntl(*options.pass_fd, F_DUPFD_CLOEXEC, 10)};
        if (!passed)
            return system_error("passing a descriptor to " + program);
    }
    // Closed by a successful exec; carries errno back when exec fails.
    int exec_report[2];
    if (::pipe2(exec_report, O_CLOEXEC) != 0)
        return system_error("creating a pipe");
    UniqueFd report_read{exec_report[0]};
    UniqueFd report_write{exec_report[1]};

    pid_t const pid = ::fork();
    if (pid < 0)
        return system_error("starting " + program);
    if (pid == 0) {
        // Only system calls from here to the exec: the parent may have other threads.
        auto const fail = [&report_write]() {
            // Saved at once, since write may change errno. _exit then leaves without running the
            // exit handlers or flushing the stream buffers copied from the parent.
            int const error = errno;
            [[maybe_unused]] auto written = ::write(report_write.get(), &error, sizeof error);
            ::_exit(127);
        };
        // A process group of its own, which ends with it: see kill_and_reap.
        ::setpgid(0, 0);
        ::dup2(null.get(), STDIN_FILENO);
        ::dup2(child.m_stdout.get(), STDOUT_FILENO);
        ::dup2(options.merge_output ? child.m_stdout.get() : child.m_stderr.get(), STDERR_FILENO);
        if (passed && ::dup2(passed.get(), 3) < 0)
            fail();
        if (options.gate != nullptr) {
            // The gate opens when the parent closes the last write end; this child's own
            // copy must not keep it shut.
            ::close(options.gate->write_fd());
            char byte = 0;
            while (::read(options.gate->read_fd(), &byte, 1) < 0 && errno == EINTR) {
            }
        }
        if (options.run_as) {
            // setuid comes last, because giving up root also gives up the right to change groups.
            if (::setgroups(0, nullptr) != 0 || ::setgid(options.run_as->gid) != 0 ||
                ::setuid(options.run_as->uid) != 0)
                fail();
        }
        // Taken after the gate and the change of user, so that neither counts in elapsed.
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        // Stored as nanoseconds, the tick of Clock: 5 s and 20 ns become 5000000020. The release
        // store pairs with the acquire load in started.
        __atomic_store_n(child.m_exec_time,
                         Clock::rep{now.tv_sec} * 1'000'000'000 + Clock::rep{now.tv_nsec},
                         __ATOMIC_RELEASE);
        ::execve(path.c_str(), argv.data(), envp.data());
        // Reached only when execve has failed, as it doesn't return otherwise.
        fail();
    }
    // Set before the next steps that can fail: from here on, destroying `child` kills and reaps
    // the process.
    child.m_pid = pid;
    // As the child does, so that the group is there whichever of the two runs first.
    ::setpgid(pid, pid);
    child.m_pidfd = UniqueFd{static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))};
    if (!child.m_pidfd)
        return system_error("watching process " + std::to_string(pid));
    // With this copy open, await_exec would never see the end of the pipe and would hang after a
    // successful exec.
    report_write.reset();
    child.m_exec_report = std::move(report_read);
    // The child can't exec before the caller opens the gate, so waiting here would block for good.
    // The caller opens the gate first and then calls await_exec.
    if (options.gate != nullptr)
        return child;
    if (auto status = child.await_exec(); !status)
        return status.error();
    return child;
}

platform::Outcome ChildProcess::await_exec() {
    // The first call drops the descriptor, so later ones return at once.
    if (!m_exec_report)
        return {};
    int exec_error = 0;
    ssize_t count = 0;
    do {
        count = ::read(m_exec_report.get(), &exec_error, sizeof exec_error);
    } while (count < 0 && errno == EINTR);
    m_exec_report.reset();
    // No bytes means that the write end closed without a report, as a successful exec makes it do;
    // otherwise exec_error holds the child's errno.
    if (count > 0) {
        // The child is already on its way out through _exit, so this short wait normally reaps it
        // and leaves the destructor nothing to kill.
        wait_for_exit(std::chrono::seconds{1});
        return platform::Error{"executing the child", std::strerror(exec_error)};
    }
    return {};
}

// Gives the clock's epoch while the page still holds 0, for instance while the child waits at a
// gate. The stamp is written before the exec, so it is there once await_exec has seen the exec
// succeed.
Clock::time_point ChildProcess::started() const {
    if (m_exec_time == nullptr)
        return {};
    return Clock::time_point{Clock::duration{__atomic_load_n(m_exec_time, __ATOMIC_ACQUIRE)}};
}

// Resetting the pid and the page pointer in `other` keeps its destructor from killing the process
// or unmapping the page that now belong here.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_pidfd(std::move(other.m_pidfd)),
      m_exit(std::exchange(other.m_exit, std::nullopt)),
      m_exec_report(std::move(other.m_exec_report)), m_stdout(std::move(other.m_stdout)),
      m_stderr(std::move(other.m_stderr)), m_exec_time(std::exchange(other.m_exec_time, nullptr)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The process and page held so far must go before their members are overwritten, as
        // nothing else refers to them.
        kill_and_reap();
        if (m_exec_time != nullptr)
            ::munmap(m_exec_time, sizeof(Clock::rep));
        m_pid = std::exchange(other.m_pid, -1);
        m_pidfd = std::move(other.m_pidfd);
        m_exit = std::exchange(other.m_exit, std::nullopt);
        m_exec_report = std::move(other.m_exec_report);
        m_stdout = std::move(other.m_stdout);
        m_stderr = std::move(other.m_stderr);
        m_exec_time = std::exchange(other.m_exec_time, nullptr);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    kill_and_reap();
    if (m_exec_time != nullptr)
        ::munmap(m_exec_time, sizeof(Clock::rep));
}

// With `options` 0 this blocks until the child ends; with WNOHANG wait4 returns 0 for one that
// still runs, and m_exit stays empty. wait4 is used because it also reports the CPU time.
void ChildProcess::reap(int options) {
    int status = 0;
    rusage usage{};
    pid_t result = 0;
    do {
        result = ::wait4(m_pid, &status, options, &usage);
    } while (result < 0 && errno == EINTR);
    if (result == m_pid)
        m_exit = ExitStatus{status, cpu_time_of(usage)};
}

// The whole process group goes: a program that runs another (strace, a shell, a compositor
// and its clients) leaves nothing behind, which would otherwise hold, say, the slideshow's lock
// into the next test. strace killed outright lets its tracee run on.
void ChildProcess::kill_and_reap() {
    // Both tests guard the kills below. A reaped pid may already belong to another process, and
    // with m_pid at -1 the second call would be kill(-1, SIGKILL), which signals every process the
    // caller is permitted to.
    if (m_pid <= 0 || m_exit)
        return;
    ::kill(-m_pid, SIGKILL);
    ::kill(m_pid, SIGKILL);
    reap(0);
}

std::optional<ExitStatus> ChildProcess::wait_for_exit(std::chrono::milliseconds timeout) {
    if (m_exit || m_pid <= 0)
        return m_exit;
    pollfd watch{m_pidfd.get(), POLLIN, 0};
    auto const deadline = Clock::now() + timeout;
    for (;;) {
        auto const left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // A deadline that has passed must give 0, since poll takes a negative timeout as no limit.
        // A timeout of 0, as running passes, therefore polls without waiting.
        int const ready = ::poll(&watch, 1, static_cast<int>(std::max<long>(left.count(), 0)));
        if (ready > 0)
            break;
        if (ready == 0 || errno != EINTR)
            return std::nullopt;
    }
    // The pidfd is readable, so the process has ended and can be collected without blocking.
    reap(WNOHANG);
    return m_exit;
}

ExitStatus ChildProcess::stop(int signal, std::chrono::milliseconds timeout) {
    if (!m_exit && m_pid > 0) {
        ::kill(m_pid, signal);
        // The first signal went to the process alone; only if it outlasts the timeout is its whole
        // group killed.
        if (!wait_for_exit(timeout))
            kill_and_reap();
    }
    return m_exit.value_or(ExitStatus{});
}

std::string ChildProcess::standard_output() const {
    return read_all(m_stdout.get());
}

// Stays empty with merge_output, as the child's descriptor 2 then leads to the stdout file.
std::string ChildProcess::error_output() const {
    return read_all(m_stderr.get());
}

platform::Result<CommandResult> run_command(std::vector<std::string> const& argv,
                                            std::vector<std::string> const& extra_environment) {
    SpawnOptions options;
    options.merge_output = true;
    auto child = ChildProcess::spawn(argv.at(0), {argv.begin() + 1, argv.end()},
                                     environment_with(extra_environment), options);
    // A program that can't be executed is an error here, while one that runs and exits with a
    // failure is an ordinary result carrying its status.
    if (!child)
        return child.error();
    // 24 hours are 86400000 ms, which fits the int that wait_for_exit hands to poll.
    auto const status = child->wait_for_exit(std::chrono::hours{24});
    if (!status)
        return platform::Error{"waiting for " + argv.at(0), "it did not end"};
    return CommandResult{*status, child->standard_output()};
}

} // namespace kit
