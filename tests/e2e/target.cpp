#include "target.h"

#include "kit/error_printer.h"
#include "kit/window_properties.h"

#include <X11/Xatom.h>
#include <filesystem>
#include <map>
#include <unistd.h>

namespace e2e {

using namespace std::chrono_literals;

namespace {

// The Linux program, started directly.
class LinuxTarget final : public Target {
public:
    explicit LinuxTarget(std::string program) : m_program(std::move(program)) {}

    std::string name() const override { return "Linux"; }
    platform::Result<std::optional<std::string>> unavailable() const override {
        return std::optional<std::string>{};
    }
    int tolerance() const override { return 0; }
    std::chrono::milliseconds startup_allowance() const override { return 0s; }
    // 100 KB: well past any real command line, within the kernel's limit for one argument.
    std::size_t longest_argument() const override { return 100 * 1024; }
    // The kernel takes arguments and environment together up to a limit of its own: half of
    // it leaves the environment room.
    std::size_t longest_command_line() const override {
        return static_cast<std::size_t>(::sysconf(_SC_ARG_MAX)) / 2;
    }
    std::string window_class() const override { return "slideshow"; }

    platform::Result<kit::ChildProcess> start(std::vector<std::string> const& arguments,
                                              TestDesktop const& desktop,
                                              kit::SpawnOptions const& options) const override {
        return kit::ChildProcess::spawn(m_program, arguments, kit::environment_for(desktop.name()),
                                        options);
    }

    // The program reads Xft.dpi from the resources on the root window when it connects.
    platform::Outcome use_dpi(TestDesktop& desktop, int dpi) const override {
        kit::XConnection const& x = *desktop.x();
        std::string const resources = "Xft.dpi:\t" + std::to_string(dpi) + "\n";
        XChangeProperty(x.display(), x.root(), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<unsigned char const*>(resources.data()),
                        static_cast<int>(resources.size()));
        XSync(x.display(), False);
        if (std::string error = kit::XConnection::take_last_error(); !error.empty())
            return platform::Error{"setting Xft.dpi", error};
        return {};
    }

    // WM_DELETE_WINDOW, which a window manager sends when the user closes the window.
    platform::Outcome request_close(TestDesktop& desktop, WindowId window) const override {
        return desktop.ask_to_close(window);
    }

    platform::Outcome clean_up() const override { return {}; }

private:
    std::string m_program;
};

// A Windows program under Wine, in a prefix that the target's tests share one at a time.
class WineTarget final : public Target {
public:
    WineTarget(std::string name, std::string program, kit::WineSetup wine, std::string close_window)
        : m_name(std::move(name)), m_program(std::move(program)), m_wine(std::move(wine)),
          m_close_window(std::move(close_window)),
          m_emulated(kit::loader_runs_emulated(m_wine.loader)) {}

    std::string name() const override { return m_name; }
    platform::Result<std::optional<std::string>> unavailable() const override {
        return kit::why_loader_cannot_run(m_wine.loader);
    }
    // Per channel, as far as the system's JPEG decoder rounds apart from TurboJPEG.
    int tolerance() const override { return 8; }
    // Under emulation (the 32-bit loader on a kernel that runs no 32-bit code) every start of
    // Wine and the program's decoding take several times as long, and as much more CPU: twice
    // the allowance, so that a storm of starts on a busy machine still fits.
    std::chrono::milliseconds startup_allowance() const override { return m_emulated ? 30s : 15s; }
    // Windows limits a command line, the program's name included, to 32767 characters.
    std::size_t longest_argument() const override { return 32000; }
    std::size_t longest_command_line() const override { return longest_argument(); }
    std::string window_class() const override {
        return std::filesystem::path(m_program).filename().string();
    }

    platform::Result<kit::ChildProcess> start(std::vector<std::string> const& arguments,
                                              TestDesktop const& desktop,
                                              kit::SpawnOptions const& options) const override {
        return kit::start_under_wine(m_wine, m_program, arguments, desktop.name(), options);
    }

    // Wine takes the system DPI from the prefix's registry.
    platform::Outcome use_dpi(TestDesktop&, int dpi) const override {
        return kit::set_prefix_dpi(m_wine, dpi);
    }

    // WM_CLOSE, posted by a Windows program of the test's own, as Windows does when the user
    // closes the window from the taskbar or with Alt+F4.
    platform::Outcome request_close(TestDesktop& desktop, WindowId) const override {
        return kit::run_under_wine(m_wine, {m_close_window}, desktop.name(),
                                   5s + startup_allowance());
    }

    // The prefix's server outlives its last program by a few seconds, and the test's display
    // with it; the next test starts with none.
    platform::Outcome clean_up() const override { return kit::stop_wine_server(m_wine); }

private:
    std::string m_name;
    std::string m_program;
    kit::WineSetup m_wine;
    std::string m_close_window;
    bool m_emulated;
};

std::unique_ptr<Target> s_target;

} // namespace

std::unique_ptr<Target> linux_target(std::string program) {
    return std::make_unique<LinuxTarget>(std::move(program));
}

std::unique_ptr<Target> wine_target(std::string name, std::string program, kit::WineSetup wine,
                                    std::string close_window) {
    return std::make_unique<WineTarget>(std::move(name), std::move(program), std::move(wine),
                                        std::move(close_window));
}

platform::Outcome choose_target(std::vector<std::string> const& arguments) {
    std::string const step = "choosing the target";
    std::map<std::string, std::string> options;
    for (std::string const& argument : arguments) {
        auto const equals = argument.find('=');
        if (!argument.starts_with("--") || equals == std::string::npos)
            return platform::Error{step, "unknown argument \"" + argument + "\""};
        options[argument.substr(2, equals - 2)] = argument.substr(equals + 1);
    }
    auto const take = [&](std::string const& option) -> std::optional<std::string> {
        auto const found = options.find(option);
        if (found == options.end())
            return std::nullopt;
        std::string value = found->second;
        options.erase(found);
        return value;
    };
    auto const name = take("target");
    auto const program = take("program");
    if (!name || !program)
        return platform::Error{step, "--target and --program are needed"};
    if (*name == "Linux") {
        s_target = linux_target(*program);
#ifdef SLIDESHOW_WAYLAND_TARGET
    } else if (*name == "Wayland") {
        s_target = wayland_target(kit::Compositor::Sway, *program);
    } else if (*name == "Mutter") {
        s_target = wayland_target(kit::Compositor::Mutter, *program);
    } else if (*name == "KWin") {
        s_target = wayland_target(kit::Compositor::KWin, *program);
#endif
    } else if (*name == "Wine64" || *name == "Wine32") {
        auto const loader = take("loader");
        auto const wineserver = take("wineserver");
        auto const prefix = take("prefix");
        auto const close_window = take("close-window");
        if (!loader || !wineserver || !prefix || !close_window)
            return platform::Error{step, "a Wine target needs --loader, --wineserver, --prefix "
                                         "and --close-window"};
        s_target = wine_target(*name, *program, {*loader, *wineserver, *prefix}, *close_window);
    } else {
        return platform::Error{step, "no target named \"" + *name + "\""};
    }
    if (!options.empty())
        return platform::Error{step, "unknown option --" + options.begin()->first};
    return {};
}

Target const* target_under_test() {
    return s_target.get();
}

} // namespace e2e
