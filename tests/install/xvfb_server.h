#pragma once

#include "platform/result.h"
#include "process.h"

#include <string>

namespace install_test {

// A private X server for one test: Xvfb on a display number of its own choosing, one
// 1024x768 screen at 24 bits and 96 dpi, open to every local user, no TCP. Its root window
// keeps Xvfb's patterned background, so a black window stands out from it.
class XvfbServer {
public:
    static platform::Result<XvfbServer> start();

    // ":N", for DISPLAY.
    std::string const& display() const { return m_display; }

    // Stops the server, so that it removes its socket and lock file.
    ~XvfbServer();
    XvfbServer(XvfbServer&&) noexcept = default;
    XvfbServer& operator=(XvfbServer&&) noexcept = default;

private:
    XvfbServer(ChildProcess process, std::string display)
        : m_process(std::move(process)), m_display(std::move(display)) {}

    ChildProcess m_process;
    std::string m_display;
};

} // namespace install_test
