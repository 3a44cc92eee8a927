// The Linux program on a Wayland compositor, a headless one of the kit's per test (sway, Mutter
// or KWin): the same program as the Linux target, which runs on its Wayland backend when its
// environment names a compositor.
#include "kit/shared_copy.h"
#include "platform/wayland/surface_scale.h"
#include "target.h"

#include <algorithm>
#include <unistd.h>

namespace e2e {
namespace {

class WaylandTarget final : public Target {
public:
    WaylandTarget(kit::Compositor compositor, std::string program)
        : m_compositor(compositor), m_program(std::move(program)),
          m_shared_program(m_program, "slideshow-wayland-target") {}

    // sway's rows were the first: they keep the name "Wayland".
    std::string name() const override {
        return m_compositor == kit::Compositor::Sway ? "Wayland"
                                                     : kit::compositor_name(m_compositor);
    }
    platform::Result<std::optional<std::string>> unavailable() const override {
        return kit::compositor_missing(m_compositor);
    }
    int tolerance() const override { return 0; }
    std::chrono::milliseconds startup_allowance() const override { return {}; }
    std::size_t longest_argument() const override { return 100 * 1024; }
    std::size_t longest_command_line() const override {
        return static_cast<std::size_t>(::sysconf(_SC_ARG_MAX)) / 2;
    }
    std::string window_class() const override { return SLIDESHOW_APP_ID; }

    // The output's scale is the DPI: 2 for 192 dpi. The screen's size in millimetres is no
    // part of it.
    platform::Result<std::unique_ptr<TestDesktop>>
    start_desktop(kit::ScreenGeometry const& geometry, int) const override {
        return start_compositor_desktop(m_compositor, geometry);
    }

    // A compositor without fractional scales for its clients gives them the next whole one and
    // scales their buffers down.
    std::optional<std::string> cannot_show(TestDesktop const& desktop, int dpi) const override {
        if (dpi % 96 == 0)
            return std::nullopt;
        auto globals = desktop.compositor()->offered_globals();
        if (globals && globals->find("wp_fractional_scale_manager_v1") != std::string::npos)
            return std::nullopt;
        return "a scale of " + std::to_string(dpi) +
               "/96 with no fractional scale offered to clients (wp_fractional_scale_v1)";
    }

    bool places_its_window() const override { return false; }

    platform::PixelSize window_client(platform::PixelSize client, int dpi) const override {
        return platform::wayland::surface_size(client, dpi * platform::wayland::unit_scale / 96)
            .pixels;
    }

    platform::Result<kit::ChildProcess> start(std::vector<std::string> const& arguments,
                                              TestDesktop const& desktop,
                                              kit::SpawnOptions const& options) const override {
        std::vector<std::string> environment = kit::environment_for(std::nullopt);
        std::vector<std::string> const desktop_entries = desktop.environment();
        std::erase_if(environment, [&](std::string const& entry) {
            std::string const name = entry.substr(0, entry.find('=') + 1);
            return std::ranges::any_of(
                desktop_entries, [&](std::string const& ours) { return ours.starts_with(name); });
        });
        environment.insert(environment.end(), desktop_entries.begin(), desktop_entries.end());
        // As a user of a desktop runs it: as the compositor's user, who owns its socket, from
        // a copy that user can reach when that is another user.
        kit::SpawnOptions as_desktop_user = options;
        as_desktop_user.run_as = desktop.program_user();
        if (!as_desktop_user.run_as)
            return kit::ChildProcess::spawn(m_program, arguments, environment, options);
        if (m_shared_program.path().empty())
            return platform::Error{"starting the slideshow",
                                   "cannot copy the program for the compositor's user"};
        return kit::ChildProcess::spawn(m_shared_program.path().string(), arguments, environment,
                                        as_desktop_user);
    }

    // The desktop has the scale already.
    platform::Outcome use_dpi(TestDesktop&, int) const override { return {}; }

    // What the compositor sends when the user closes the window: xdg_toplevel.close.
    platform::Outcome request_close(TestDesktop& desktop, WindowId window) const override {
        return desktop.ask_to_close(window);
    }

    platform::Outcome clean_up() const override { return {}; }

private:
    kit::Compositor m_compositor;
    std::string m_program;
    kit::SharedCopy m_shared_program;
};

} // namespace

std::unique_ptr<Target> wayland_target(kit::Compositor compositor, std::string program) {
    return std::make_unique<WaylandTarget>(compositor, std::move(program));
}

} // namespace e2e
