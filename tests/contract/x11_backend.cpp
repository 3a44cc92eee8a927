// The contract's backend on Linux: the X11 backend on a private Xvfb, looked at and clicked
// through a connection of the test's own.
#include "kit/screen_capture.h"
#include "kit/x_connection.h"
#include "kit/xtest_input.h"
#include "kit/xvfb_server.h"
#include "platform/x11/x11_platform.h"
#include "platform_contract.h"

#include <cstdlib>
#include <optional>

namespace contract {
namespace {

class X11Backend final : public Backend {
public:
    X11Backend(kit::XvfbServer server, kit::XConnection x)
        : m_server(std::move(server)), m_x(std::move(x)) {}

    std::unique_ptr<platform::Backend> make_backend() override {
        return platform::x11::make_backend();
    }

    platform::Result<platform::Rgb> pixel(platform::PixelPoint point) override {
        auto capture =
            kit::capture_screen(m_x, {client_area.x + point.x, client_area.y + point.y, 1, 1});
        if (!capture)
            return capture.error();
        std::uint8_t const* rgb = capture->at(0, 0);
        return platform::Rgb{rgb[0], rgb[1], rgb[2]};
    }

    platform::Outcome click(platform::PixelPoint point) override {
        auto const clicked = kit::click(m_x, {client_area.x + point.x, client_area.y + point.y});
        if (!clicked)
            return platform::Error{"clicking through XTest", clicked.message()};
        return platform::Outcome::ok();
    }

private:
    kit::XvfbServer m_server;
    kit::XConnection m_x;
};

} // namespace

std::optional<std::string> backend_cannot_run() {
    return std::nullopt;
}

platform::Result<std::unique_ptr<Backend>> start_backend() {
    auto server = kit::XvfbServer::start();
    if (!server)
        return server.error();
    auto x = kit::XConnection::open(server->display_name());
    if (!x)
        return x.error();
    // The platform connects to the display its environment names, as the program does.
    if (::setenv("DISPLAY", server->display_name().c_str(), 1) != 0)
        return platform::Error{"setting DISPLAY", "setenv failed"};
    return std::unique_ptr<Backend>(
        std::make_unique<X11Backend>(std::move(*server), std::move(*x)));
}

} // namespace contract
