// The contract's backend on a Wayland desktop: the Wayland backend on a headless compositor of
// the kit's (sway, Mutter or KWin, as the test's registration names it), looked at through the
// compositor's list of windows and its captures, clicked with the tests' pointer. The compositor
// places the window; the cases' client_area gives only its size.
#include "kit/compositor_session.h"
#include "kit/forwarding_backend.h"
#include "platform/wayland/wayland_platform.h"
#include "platform_contract.h"

#include <cstdlib>
#include <linux/input-event-codes.h>

namespace contract {
namespace {

struct OwnedBackend {
    std::unique_ptr<platform::Backend> owned;
};

// The Wayland backend, which notes the size of the client area it makes: a compositor that
// tells only a window's whole geometry (Mutter) has the client area in there, below the frame.
class ClientSizeWatch final : private OwnedBackend, public kit::ForwardingBackend {
public:
    ClientSizeWatch(std::unique_ptr<platform::Backend> real, platform::PixelSize& size)
        : OwnedBackend{std::move(real)}, ForwardingBackend(*owned), m_size(size) {}

    platform::Outcome create_window(platform::WindowSpec const& spec,
                                    std::function<void()> destroyed,
                                    std::string const& step) override {
        m_size = {spec.client.width, spec.client.height};
        return ForwardingBackend::create_window(spec, std::move(destroyed), step);
    }
    platform::Outcome resize_client_area(platform::PixelSize size,
                                         std::string const& step) override {
        m_size = size;
        return ForwardingBackend::resize_client_area(size, step);
    }

private:
    platform::PixelSize& m_size;
};

class CompositorBackend final : public Backend {
public:
    explicit CompositorBackend(std::unique_ptr<kit::CompositorSession> session)
        : m_session(std::move(session)) {}

    std::unique_ptr<platform::Backend> make_backend() override {
        auto real = platform::wayland::make_backend();
        if (!real)
            return nullptr;
        return std::make_unique<ClientSizeWatch>(std::move(real), m_client_size);
    }

    platform::Result<platform::Rgb> pixel(platform::PixelPoint point) override {
        auto client = window();
        if (!client)
            return client.error();
        auto capture = m_session->capture({client->x + point.x, client->y + point.y, 1, 1});
        if (!capture)
            return capture.error();
        std::uint8_t const* rgb = capture->at(0, 0);
        return platform::Rgb{rgb[0], rgb[1], rgb[2]};
    }

    // At the middle of the pixel: the window turns the position into the pixel it lies in. The
    // output's scale is 1: its pixels are its units.
    platform::Outcome click(platform::PixelPoint point) override {
        auto client = window();
        if (!client)
            return client.error();
        if (auto moved =
                m_session->move_pointer(client->x + point.x + 0.5, client->y + point.y + 0.5);
            !moved)
            return moved;
        if (auto pressed = m_session->button(BTN_LEFT, true); !pressed)
            return pressed;
        return m_session->button(BTN_LEFT, false);
    }

private:
    // Where the compositor put the window's client area.
    platform::Result<platform::PixelRect> window() const {
        auto windows = m_session->windows();
        if (!windows)
            return windows.error();
        for (kit::CompositorWindow const& found : *windows) {
            if (kit::is_slideshow(found))
                return kit::client_of(found, m_client_size);
        }
        return platform::Error{"finding the window", std::string("it is not among ") +
                                                         kit::compositor_name(m_session->kind()) +
                                                         "'s windows"};
    }

    std::unique_ptr<kit::CompositorSession> m_session;
    platform::PixelSize m_client_size; // of the window the backend made last
};

} // namespace

std::optional<std::string> backend_cannot_run() {
    auto compositor = kit::compositor_under_test();
    return compositor ? kit::compositor_missing(*compositor) : std::nullopt;
}

platform::Result<std::unique_ptr<Backend>> start_backend() {
    auto compositor = kit::compositor_under_test();
    if (!compositor)
        return compositor.error();
    auto session = kit::start_compositor(*compositor);
    if (!session)
        return session.error();
    // The platform connects to the compositor its environment names, as the program does.
    if (::setenv("WAYLAND_DISPLAY", (*session)->wayland_socket().c_str(), 1) != 0)
        return platform::Error{"setting WAYLAND_DISPLAY", "setenv failed"};
    return std::unique_ptr<Backend>(std::make_unique<CompositorBackend>(std::move(*session)));
}

} // namespace contract
