#pragma once

#include "platform/result.h"

#include <csignal>
#include <string>
#include <sys/types.h>

namespace kit {

// A private Xvfb, 1280x800 at 24 bits and 96 dpi, listening on local sockets only. It picks
// a free display number itself and reports it once it accepts connections. Terminated when
// destroyed.
class XvfbServer {
public:
    static platform::Result<XvfbServer> start();

    XvfbServer(XvfbServer&& other) noexcept;
    XvfbServer& operator=(XvfbServer&& other) noexcept;
    XvfbServer(XvfbServer const&) = delete;
    XvfbServer& operator=(XvfbServer const&) = delete;
    ~XvfbServer();

    // ":N"
    std::string const& display_name() const { return m_display_name; }

    // Sends `signal` (SIGTERM lets it remove its lock file and socket) and waits until it
    // has ended; kills it if it lingers.
    void stop(int signal = SIGTERM);

private:
    XvfbServer() = default;

    pid_t m_pid = -1;
    std::string m_display_name;
};

} // namespace kit
