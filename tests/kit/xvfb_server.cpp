#include "kit/xvfb_server.h"

#include "kit/child_process.h"
#include "platform/linux/unique_fd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <utility>

namespace kit {

namespace {

constexpr std::chrono::seconds start_timeout{10};
constexpr std::chrono::seconds stop_timeout{5};

// Reads the display number Xvfb writes to its -displayfd once it is ready, up to the newline.
platform::Result<std::string> read_display_number(int fd) {
    auto const deadline = Clock::now() + start_timeout;
    std::string number;
    for (;;) {
        auto const left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return platform::Error{"starting Xvfb", "it reported no display within 10 s"};
        pollfd ready{fd, POLLIN, 0};
        int const polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno != EINTR)
            return platform::Error{"starting Xvfb", std::strerror(errno)};
        if (polled <= 0)
            continue;
        char c = 0;
        ssize_t const count = ::read(fd, &c, 1);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return platform::Error{"starting Xvfb", "it ended before reporting its display"};
        if (c == '\n')
            return number;
        number.push_back(c);
    }
}

} // namespace

platform::Result<XvfbServer> XvfbServer::start() {
    int ready_pipe[2];
    if (::pipe2(ready_pipe, O_CLOEXEC) != 0)
        return platform::Error{"starting Xvfb", std::strerror(errno)};
    UniqueFd ready_read{ready_pipe[0]};
    UniqueFd ready_write{ready_pipe[1]};
    std::string const ready_fd = std::to_string(ready_write.get());

    XvfbServer server;
    server.m_pid = ::fork();
    if (server.m_pid < 0)
        return platform::Error{"starting Xvfb", std::strerror(errno)};
    if (server.m_pid == 0) {
        int const null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::fcntl(ready_write.get(), F_SETFD, 0);
        ::execlp("Xvfb", "Xvfb", "-displayfd", ready_fd.c_str(), "-screen", "0", "1280x800x24",
                 "-dpi", "96", "-nolisten", "tcp", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ready_write.reset();
    auto number = read_display_number(ready_read.get());
    if (!number)
        return number.error();
    server.m_display_name = ":" + *number;
    return server;
}

XvfbServer::XvfbServer(XvfbServer&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_display_name(std::move(other.m_display_name)) {}

XvfbServer& XvfbServer::operator=(XvfbServer&& other) noexcept {
    if (this != &other) {
        stop();
        m_pid = std::exchange(other.m_pid, -1);
        m_display_name = std::move(other.m_display_name);
    }
    return *this;
}

XvfbServer::~XvfbServer() {
    stop();
}

void XvfbServer::stop(int signal) {
    if (m_pid <= 0)
        return;
    ::kill(m_pid, signal);
    auto const deadline = Clock::now() + stop_timeout;
    int status = 0;
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    m_pid = -1;
}

} // namespace kit
