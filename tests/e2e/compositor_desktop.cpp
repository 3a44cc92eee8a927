#include "kit/compositor_session.h"
#include "platform/wayland/surface_scale.h"
#include "slideshow/form1.h"
#include "test_desktop.h"

#include <algorithm>
#include <cmath>
#include <linux/input-event-codes.h>

namespace e2e {
namespace {

using namespace std::chrono_literals;

// The output's size in its own units, room for the window and a title bar.
constexpr platform::PixelSize output_units{1280, 800};

// A headless Wayland compositor of the kit's, its windows and input as the kit reads and gives
// them.
class CompositorDesktop final : public TestDesktop {
public:
    CompositorDesktop(std::unique_ptr<kit::CompositorSession> session, platform::PixelSize client)
        : m_session(std::move(session)), m_client(client),
          m_name(m_session->wayland_socket().string()) {}

    std::string const& name() const override { return m_name; }
    std::vector<std::string> environment() const override {
        return m_session->program_environment();
    }
    // The compositor's own user: nobody when the tests run as root.
    std::optional<kit::Credentials> program_user() const override { return m_session->user(); }
    kit::XConnection const* x() const override { return nullptr; }
    kit::CompositorSession* compositor() const override { return m_session.get(); }

    // By the application id and title where the compositor tells them; Mutter tells neither,
    // and there every window is the program's, the only client of the tests' compositor.
    std::vector<WindowId> program_windows(std::string const& app_id) const override {
        std::vector<WindowId> found;
        for (kit::CompositorWindow const& window : windows()) {
            bool const told = !window.app_id.empty() || !window.title.empty();
            if (!told || (window.app_id == app_id && window.title == slideshow::form_title))
                found.push_back(static_cast<WindowId>(window.id));
        }
        return found;
    }

    std::optional<platform::PixelRect> client_area(WindowId window) const override {
        for (kit::CompositorWindow const& found : windows()) {
            if (static_cast<WindowId>(found.id) == window)
                return kit::client_of(found, m_client);
        }
        return std::nullopt;
    }

    platform::Result<kit::RgbImage> capture(platform::PixelRect area) const override {
        return m_session->capture(area);
    }

    // At the middle of the pixel, in the compositor's units.
    ::testing::AssertionResult move_pointer(platform::PixelPoint screen) override {
        double const scale = m_session->scale();
        return result(m_session->move_pointer((screen.x + 0.5) / scale, (screen.y + 0.5) / scale));
    }

    ::testing::AssertionResult button(unsigned int button, bool down) override {
        switch (button) {
        case 1:
            return result(m_session->button(BTN_LEFT, down));
        case 2:
            return result(m_session->button(BTN_MIDDLE, down));
        case 3:
            return result(m_session->button(BTN_RIGHT, down));
        case 4:
        case 5:
            // A wheel step is all in one: it comes with the press.
            return down ? result(m_session->scroll(0, button == 4 ? -1 : 1))
                        : ::testing::AssertionSuccess();
        default:
            return ::testing::AssertionFailure() << "no button " << button;
        }
    }

    bool has_keyboard() const override { return m_session->has_keyboard(); }
    ::testing::AssertionResult press_key(unsigned long keysym) override {
        return result(m_session->press_key(keysym));
    }

    platform::Outcome ask_to_close(WindowId window) override {
        return m_session->close_window(static_cast<long>(window));
    }

    // A Wayland window is in the compositor's list only once it is mapped: created and mapped
    // are the same news.
    void watch_windows() override { take_window_notices(); }
    WindowNotices take_window_notices() override {
        WindowNotices notices;
        for (kit::CompositorWindow const& window : windows()) {
            auto const id = static_cast<WindowId>(window.id);
            if (std::ranges::find(m_known, id) == m_known.end()) {
                m_known.push_back(id);
                notices.created.push_back(id);
                notices.mapped.push_back(id);
            }
        }
        return notices;
    }

    void stop(int signal) override { m_session->process().stop(signal, 5000ms); }

private:
    std::vector<kit::CompositorWindow> windows() const {
        auto windows = m_session->windows();
        return windows ? std::move(*windows) : std::vector<kit::CompositorWindow>{};
    }

    static ::testing::AssertionResult result(platform::Outcome const& status) {
        if (!status)
            return ::testing::AssertionFailure()
                   << status.error().step << ": " << status.error().reason;
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<kit::CompositorSession> m_session;
    platform::PixelSize m_client; // the program's client area, as the layout has it
    std::string m_name;
    std::vector<WindowId> m_known;
};

} // namespace

platform::Result<std::unique_ptr<TestDesktop>>
start_compositor_desktop(kit::Compositor compositor, kit::ScreenGeometry const& geometry) {
    kit::CompositorSetup setup;
    setup.units = output_units;
    setup.scale = geometry.dpi() / 96.0;
    auto session = kit::start_compositor(compositor, setup);
    if (!session)
        return session.error();
    // The window's contents, laid out on the output's pixel grid: at a fractional scale they
    // can be a few pixels larger than the layout scaled (1080 x 870 at 1.25, not 1079 x 866).
    platform::PixelRect const client = geometry.client_on_screen();
    platform::PixelSize const contents =
        platform::wayland::surface_size({client.width, client.height},
                                        geometry.dpi() * platform::wayland::unit_scale / 96)
            .pixels;
    return std::unique_ptr<TestDesktop>(
        std::make_unique<CompositorDesktop>(std::move(*session), contents));
}

} // namespace e2e
