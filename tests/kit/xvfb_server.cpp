/*
 * Starts a private Xvfb and learns its display number through a pipe. start hands the child the
 * write end, read_display_number waits on the read end for a line such as "99", and the name
 * becomes ":99". The XvfbServer takes over the process before that wait, so a start that fails
 * there also stops it.
 */
#include "kit/xvfb_server.h"

#include "kit/unique_fd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace kit {

namespace {

constexpr std::chrono::seconds start_timeout{20};
constexpr std::chrono::seconds stop_timeout{5};

// Reads the display number Xvfb writes to its -displayfd once it is ready, up to the newline.
platform::Result<std::string> read_display_number(int fd, ChildProcess const& xvfb) {
    std::string const step = "starting Xvfb";
    auto const deadline = Clock::now() + start_timeout;
    std::string number;
    for (;;) {
        // Worked out afresh on each turn, so interrupted polls and slow bytes share one 20 s
        // limit.
        auto const left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return platform::Error{step, "it reported no display within 20 s; it said: " +
                                             xvfb.standard_output()};
        pollfd ready{fd, POLLIN, 0};
        int const polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno != EINTR)
            return platform::Error{step, std::strerror(errno)};
        if (polled <= 0)
            continue;
        char c = 0;
        ssize_t const count = ::read(fd, &c, 1);
        if (count < 0 && errno == EINTR)
            continue;
        // Zero is end of file: the write end has closed without a newline having come.
        if (count <= 0)
            return platform::Error{step, "it ended before reporting its display; it said: " +
                                             xvfb.standard_output()};
        if (c == '\n')
            return number;
        number.push_back(c);
    }
}

} // namespace

platform::Result<XvfbServer> XvfbServer::start(XvfbScreen screen) {
    int ready_pipe[2];
    if (::pipe2(ready_pipe, O_CLOEXEC) != 0)
        return platform::Error{"starting Xvfb", std::strerror(errno)};
    UniqueFd ready_read{ready_pipe[0]};
    UniqueFd ready_write{ready_pipe[1]};

    std::string const size =
        std::to_string(screen.size.width) + "x" + std::to_string(screen.size.height) + "x24";
    SpawnOptions options;
    // Xvfb is told to write to descriptor 3, so the write end has to arrive under that number.
    options.pass_fd = ready_write.get();
    // The failure messages quote only standard_output, so stderr has to go there too.
    options.merge_output = true;
    auto process = ChildProcess::spawn("Xvfb",
                                       {"-displayfd", "3", "-screen", "0", size, "-dpi",
                                        std::to_string(screen.dpi), "-nolisten", "tcp"},
                                       environment_for(std::nullopt), options);
    if (!process)
        return process.error();
    // While this process holds its own copy of the write end, the read cannot see end of file if
    // Xvfb dies.
    ready_write.reset();
    XvfbServer server;
    server.m_process = std::move(*process);
    auto number = read_display_number(ready_read.get(), *server.m_process);
    if (!number)
        return number.error();
    server.m_display_name = ":" + *number;
    return server;
}

XvfbServer& XvfbServer::operator=(XvfbServer&& other) noexcept {
    if (this != &other) {
        // The process held so far has to end before its handle is overwritten.
        stop();
        m_process = std::move(other.m_process);
        m_display_name = std::move(other.m_display_name);
    }
    return *this;
}

void XvfbServer::stop(int signal) {
    if (m_process)
        m_process->stop(signal, stop_timeout);
}

} // namespace kit
