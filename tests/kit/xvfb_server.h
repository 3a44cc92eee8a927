#pragma once

#include "kit/child_process.h"
#include "platform/platform.h"

#include <csignal>
#include <optional>
#include <string>

namespace kit {

// The screen of a private X server: its size in pixels (24 bits deep) and its DPI.
struct XvfbScreen {
    platform::PixelSize size{1280, 800};
    int dpi = 96;
};

// A private Xvfb listening on local sockets only, with its own patterned root window. It picks
// a free display number itself and reports it (-displayfd) once it accepts connections.
// Terminated when destroyed.
class XvfbServer {
public:
    static platform::Result<XvfbServer> start(XvfbScreen screen = {});

    XvfbServer(XvfbServer&& other) noexcept = default;
    XvfbServer& operator=(XvfbServer&& other) noexcept;
    XvfbServer(XvfbServer const&) = delete;
    XvfbServer& operator=(XvfbServer const&) = delete;
    ~XvfbServer() { stop(); }

    // ":N"
    std::string const& display_name() const { return m_display_name; }
    pid_t pid() const { return m_process ? m_process->pid() : -1; }

    // Sends `signal` (SIGTERM lets it remove its lock file and socket) and waits until it
    // has ended; kills it if it lingers.
    void stop(int signal = SIGTERM);

private:
    XvfbServer() = default;

    std::optional<ChildProcess> m_process;
    std::string m_display_name;
};

} // namespace kit
