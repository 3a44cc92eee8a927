/*
 * Starts an Xvfb server and learns from it which display it took. start gives the child the write
 * end of a pipe and reads the number from the other end until a newline arrives, the pipe closes
 * or the deadline passes. The destructor ends the server with SIGTERM.
 */
#include "xvfb_server.h"

#include "unique_fd.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

extern char** environ;

namespace install_test {

using platform::Error;
using platform::Result;
using namespace std::chrono_literals;

namespace {

// The timeout message in start spells this value out, so change both together.
constexpr auto start_timeout = 20s;
constexpr auto stop_timeout = 5000ms;

std::vector<std::string> this_environment() {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
        environment.emplace_back(*entry);
    return environment;
}

} // namespace

Result<XvfbServer> XvfbServer::start() {
    std::string const step = "starting Xvfb";
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return Error{step, std::strerror(errno)};
    UniqueFd read_end(ends[0]);
    UniqueFd write_end(ends[1]);

    // Xvfb writes the display number to descriptor 3 once it accepts connections.
    auto process = ChildProcess::start({"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24",
                                        "-dpi", "96", "-nolisten", "tcp", "-ac"},
                                       this_environment(), write_end.get());
    if (!process)
        return process.error();
    // While this copy is open, read can't report the end of the pipe, and a server that dies early
    // would go unnoticed until the deadline.
    write_end.reset();

    std::string number;
    pollfd watch{read_end.get(), POLLIN, 0};
    auto const deadline = std::chrono::steady_clock::now() + start_timeout;
    // The number may come in pieces, so only the newline marks it as complete.
    while (number.empty() || number.back() != '\n') {
        auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return Error{step, "no display number within 20 s; it said: " + process->output()};
        int const ready = ::poll(&watch, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return Error{step, std::strerror(errno)};
        // The next round finds no time left and returns the timeout error.
        if (ready == 0)
            continue;
        char buffer[16];
        ssize_t const count = ::read(read_end.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return Error{step, "it ended before it was ready; it said: " + process->output()};
        number.append(buffer, static_cast<std::size_t>(count));
    }
    // Drops the newline, so that "7\n" becomes ":7".
    number.pop_back();
    return XvfbServer(std::move(*process), ":" + number);
}

XvfbServer::~XvfbServer() {
    if (!m_display.empty())
        m_process.stop(SIGTERM, stop_timeout);
}

} // namespace install_test
