// The contract's backend on a Wayland desktop: the Wayland backend on a headless sway of the
// kit's, looked at through sway's tree and grim's captures, clicked with the kit's virtual
// pointer. The compositor places the window; the cases' client_area gives only its size.
#include "kit/sway_session.h"
#include "kit/virtual_pointer.h"
#include "platform/wayland/wayland_platform.h"
#include "platform_contract.h"

#include <cstdlib>

namespace contract {
namespace {

class SwayBackend final : public Backend {
public:
    SwayBackend(std::unique_ptr<kit::SwaySession> sway,
                std::unique_ptr<kit::VirtualPointer> pointer)
        : m_sway(std::move(sway)), m_pointer(std::move(pointer)) {}

    std::unique_ptr<platform::Backend> make_backend() override {
        return platform::wayland::make_backend();
    }

    platform::Result<platform::Rgb> pixel(platform::PixelPoint point) override {
        auto client = window();
        if (!client)
            return client.error();
        auto capture = m_sway->capture_client({client->x + point.x, client->y + point.y, 1, 1});
        if (!capture)
            return capture.error();
        std::uint8_t const* rgb = capture->at(0, 0);
        return platform::Rgb{rgb[0], rgb[1], rgb[2]};
    }

    // At the middle of the pixel: the window turns the position into the pixel it lies in.
    platform::Outcome click(platform::PixelPoint point) override {
        auto client = window();
        if (!client)
            return client.error();
        return m_pointer->click(client->x + point.x + 0.5, client->y + point.y + 0.5);
    }

private:
    // Where the compositor put the window's client area.
    platform::Result<platform::PixelRect> window() const {
        auto views = m_sway->views();
        if (!views)
            return views.error();
        for (kit::SwayView const& view : *views) {
            if (kit::is_slideshow(view))
                return view.client;
        }
        return platform::Error{"finding the window", "it is not in sway's tree"};
    }

    std::unique_ptr<kit::SwaySession> m_sway;
    std::unique_ptr<kit::VirtualPointer> m_pointer;
};

} // namespace

platform::Result<std::unique_ptr<Backend>> start_backend() {
    auto sway = kit::SwaySession::start();
    if (!sway)
        return sway.error();
    auto pointer = kit::VirtualPointer::create((*sway)->wayland_socket(), {1280, 800});
    if (!pointer)
        return pointer.error();
    // The platform connects to the compositor its environment names, as the program does.
    if (::setenv("WAYLAND_DISPLAY", (*sway)->wayland_socket().c_str(), 1) != 0)
        return platform::Error{"setting WAYLAND_DISPLAY", "setenv failed"};
    return std::unique_ptr<Backend>(
        std::make_unique<SwayBackend>(std::move(*sway), std::move(*pointer)));
}

} // namespace contract
