/*
 * Launches a program with fork and exec, then lets the parent wait for it or kill it. The child
 * writes its start time into a page shared with the parent, which stays mapped until the owning
 * object is destroyed. The process id doubles as state: at -1 there is no child left to wait for,
 * and wait_for and kill_now return at once.
 */
#include "child_process.h"

#include "monotonic_clock.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace bench {

std::optional<ChildProcess> ChildProcess::start(Options const& options) {
    // MAP_SHARED lets the parent see what the child writes after the fork; with a private mapping
    // each would have its own copy.
    void* const page = ::mmap(nullptr, sizeof(std::int64_t), PROT_READ | PROT_WRITE,
                              MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) {
        std::fprintf(stderr, "launcher: mmap: %s\n", std::strerror(errno));
        return std::nullopt;
    }
    auto* const exec_ns = static_cast<std::int64_t*>(page);
    *exec_ns = 0;

    std::vector<char*> argv;
    for (std::string const& argument : options.argv)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t const pid = ::fork();
    if (pid < 0) {
        std::fprintf(stderr, "launcher: fork: %s\n", std::strerror(errno));
        ::munmap(page, sizeof(std::int64_t));
        return std::nullopt;
    }
    if (pid == 0) {
        if (!options.stderr_path.empty()) {
            int const fd = ::open(options.stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0)
                ::_exit(126);
            ::close(fd);
        }
        // The groups must change before the user, because setuid away from root takes away the
        // right to change them.
        if (options.uid) {
            gid_t const gid = *options.uid;
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(*options.uid) != 0)
                ::_exit(126);
        }
        *exec_ns = monotonic_ns();
        ::execv(argv[0], argv.data());
        std::fprintf(stderr, "launcher: exec %s: %s\n", argv[0], std::strerror(errno));
        ::_exit(127);
    }
    return ChildProcess(pid, exec_ns);
}

// Leaves the source with -1 and null, so its destructor neither kills the child nor unmaps the
// page.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_exec_ns(std::exchange(other.m_exec_ns, nullptr)) {}

ChildProcess::~ChildProcess() {
    kill_now();
    if (m_exec_ns != nullptr)
        ::munmap(m_exec_ns, sizeof(std::int64_t));
}

std::int64_t ChildProcess::exec_ns() const {
    return __atomic_load_n(m_exec_ns, __ATOMIC_ACQUIRE);
}

std::optional<int> ChildProcess::wait_for(int timeout_ms) {
    if (m_pid < 0)
        return std::nullopt;
    // Milliseconds become nanoseconds, so 250 gives 250'000'000. The deadline is tested after
    // waitpid, so a timeout of 0 still polls once.
    std::int64_t const deadline = monotonic_ns() + std::int64_t{timeout_ms} * 1'000'000;
    for (;;) {
        int status = 0;
        pid_t const done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_pid = -1;
            return status;
        }
        if (done < 0 && errno != EINTR) {
            m_pid = -1;
            return std::nullopt;
        }
        if (monotonic_ns() >= deadline)
            return std::nullopt;
        // The launcher itself is no measured program: a short sleep keeps it cheap.
        sleep_until_ns(monotonic_ns() + 5'000'000);
    }
}

// The blocking waitpid reaps the killed child so that no zombie remains, and resetting m_pid keeps
// a later call from signalling a reused id.
void ChildProcess::kill_now() {
    if (m_pid < 0)
        return;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
}

} // namespace bench
