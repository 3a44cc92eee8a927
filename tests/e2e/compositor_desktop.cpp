#include "kit/sway_session.h"
#include "kit/virtual_pointer.h"
#include "slideshow/form1.h"
#include "test_desktop.h"

#include <algorithm>
#include <cmath>
#include <linux/input-event-codes.h>

namespace e2e {
namespace {

using namespace std::chrono_literals;

// The output's size in its own units, room for the window and sway's title bar.
constexpr platform::PixelSize output_units{1280, 800};

class SwayDesktop final : public TestDesktop {
public:
    SwayDesktop(std::unique_ptr<kit::SwaySession> sway,
                std::unique_ptr<kit::VirtualPointer> pointer)
        : m_sway(std::move(sway)), m_pointer(std::move(pointer)),
          m_name(m_sway->wayland_socket().string()) {}

    std::string const& name() const override { return m_name; }
    std::vector<std::string> environment() const override {
        std::vector<std::string> entries = m_sway->cursor_environment();
        entries.push_back("XDG_RUNTIME_DIR=" + m_sway->runtime_dir().string());
        entries.push_back("WAYLAND_DISPLAY=" + m_sway->wayland_display());
        return entries;
    }
    // sway's own user: nobody when the tests run as root.
    std::optional<kit::Credentials> program_user() const override { return m_sway->user(); }
    kit::XConnection const* x() const override { return nullptr; }

    std::vector<WindowId> program_windows(std::string const& app_id) const override {
        std::vector<WindowId> found;
        for (kit::SwayView const& view : views()) {
            if (view.app_id == app_id && view.title == slideshow::form_title)
                found.push_back(static_cast<WindowId>(view.id));
        }
        return found;
    }

    std::optional<platform::PixelRect> client_area(WindowId window) const override {
        for (kit::SwayView const& view : views()) {
            if (static_cast<WindowId>(view.id) == window)
                return to_pixels(view.client);
        }
        return std::nullopt;
    }

    platform::Result<kit::RgbImage> capture(platform::PixelRect area) const override {
        return m_sway->capture(area);
    }

    // At the middle of the pixel, in the compositor's units.
    ::testing::AssertionResult move_pointer(platform::PixelPoint screen) override {
        double const scale = m_sway->scale();
        return result(m_pointer->move_to((screen.x + 0.5) / scale, (screen.y + 0.5) / scale));
    }

    ::testing::AssertionResult button(unsigned int button, bool down) override {
        switch (button) {
        case 1:
            return result(m_pointer->button(BTN_LEFT, down));
        case 2:
            return result(m_pointer->button(BTN_MIDDLE, down));
        case 3:
            return result(m_pointer->button(BTN_RIGHT, down));
        case 4:
        case 5:
            // A wheel step is all in one: it comes with the press.
            return down ? result(m_pointer->scroll(0, button == 4 ? -1 : 1))
                        : ::testing::AssertionSuccess();
        default:
            return ::testing::AssertionFailure() << "no button " << button;
        }
    }

    // The tests' own input is a pointer only.
    bool has_keyboard() const override { return false; }
    ::testing::AssertionResult press_key(unsigned long) override {
        return ::testing::AssertionFailure() << "the compositor has no keyboard of the tests'";
    }

    platform::Outcome ask_to_close(WindowId window) override {
        auto const done =
            m_sway->run({"swaymsg", "[con_id=" + std::to_string(window) + "]", "kill"});
        if (!done)
            return done.error();
        return {};
    }

    // A Wayland window is in the compositor's tree only once it is mapped: created and mapped
    // are the same news.
    void watch_windows() override { take_window_notices(); }
    WindowNotices take_window_notices() override {
        WindowNotices notices;
        for (kit::SwayView const& view : views()) {
            auto const id = static_cast<WindowId>(view.id);
            if (std::ranges::find(m_known, id) == m_known.end()) {
                m_known.push_back(id);
                notices.created.push_back(id);
                notices.mapped.push_back(id);
            }
        }
        return notices;
    }

    void stop(int signal) override { m_sway->process().stop(signal, 5000ms); }

private:
    std::vector<kit::SwayView> views() const {
        auto views = m_sway->views();
        return views ? std::move(*views) : std::vector<kit::SwayView>{};
    }

    platform::PixelRect to_pixels(platform::PixelRect units) const {
        double const scale = m_sway->scale();
        auto const pixels = [&](int at) { return static_cast<int>(std::lround(at * scale)); };
        return {pixels(units.x), pixels(units.y), pixels(units.x + units.width) - pixels(units.x),
                pixels(units.y + units.height) - pixels(units.y)};
    }

    static ::testing::AssertionResult result(platform::Outcome const& status) {
        if (!status)
            return ::testing::AssertionFailure()
                   << status.error().step << ": " << status.error().reason;
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<kit::SwaySession> m_sway;
    std::unique_ptr<kit::VirtualPointer> m_pointer;
    std::string m_name;
    std::vector<WindowId> m_known;
};

} // namespace

platform::Result<std::unique_ptr<TestDesktop>>
start_sway_desktop(kit::ScreenGeometry const& geometry) {
    double const scale = geometry.dpi() / 96.0;
    kit::SwaySetup setup;
    setup.scale = scale;
    setup.resolution = {static_cast<int>(std::lround(output_units.width * scale)),
                        static_cast<int>(std::lround(output_units.height * scale))};
    auto sway = kit::SwaySession::start(setup);
    if (!sway)
        return sway.error();
    auto pointer = kit::VirtualPointer::create((*sway)->wayland_socket(), output_units);
    if (!pointer)
        return pointer.error();
    return std::unique_ptr<TestDesktop>(
        std::make_unique<SwayDesktop>(std::move(*sway), std::move(*pointer)));
}

} // namespace e2e
