#pragma once

#include "kit/child_process.h"
#include "kit/screen_geometry.h"
#include "kit/wine.h"
#include "test_desktop.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// A build of the program as the end-to-end tests run it: the Linux program itself on an X
// server or on a Wayland compositor, or a Windows program under Wine in a prefix of its own.
// The same test cases run against each; what differs between them is here.
class Target {
public:
    virtual ~Target() = default;

    // "Linux", "Wayland" (sway), "Mutter", "KWin", "Wine64" or "Wine32": the first part of each
    // test's name.
    virtual std::string name() const = 0;

    // Why this machine cannot run the target at all, or nothing; its tests are then skipped
    // with that reason.
    virtual platform::Result<std::optional<std::string>> unavailable() const = 0;

    // How far a channel of the screen may differ from the pictures as TurboJPEG decodes
    // them: nothing on Linux, which decodes with TurboJPEG too; a little under Wine, whose
    // own decoder rounds differently.
    virtual int tolerance() const = 0;

    // How much longer than the Linux program a start may take, before the program's own code
    // runs: nothing on Linux; Wine takes seconds to start a program.
    virtual std::chrono::milliseconds startup_allowance() const = 0;

    // The longest argument a program can be given: Windows limits a whole command line to
    // 32767 characters.
    virtual std::size_t longest_argument() const = 0;

    // The longest command line, all arguments together with a space between each two, that
    // a program can be given.
    virtual std::size_t longest_command_line() const = 0;

    // Starts the desktop a test runs the program on, for `geometry`'s DPI: a private X server
    // whose screen reports `physical_dpi` from its size, unless the target says otherwise.
    virtual platform::Result<std::unique_ptr<TestDesktop>>
    start_desktop(kit::ScreenGeometry const& geometry, int physical_dpi) const {
        return start_x_desktop(geometry, physical_dpi);
    }

    // Why the target cannot show the pictures one to one at `dpi` on `desktop`, or nothing.
    virtual std::optional<std::string> cannot_show(TestDesktop const&, int /*dpi*/) const {
        return std::nullopt;
    }

    // Whether the program places its window itself (at the layout's place), or the desktop
    // does, as a Wayland compositor does.
    virtual bool places_its_window() const { return true; }

    // The client area the program's window has at `dpi` for the layout's `client`: on Wayland
    // at some fractional scales a strip of background wider, at right and bottom, so that the
    // compositor maps its pixels one to one.
    virtual platform::PixelSize window_client(platform::PixelSize client, int /*dpi*/) const {
        return client;
    }

    // Starts the program on `desktop`.
    virtual platform::Result<kit::ChildProcess> start(std::vector<std::string> const& arguments,
                                                      TestDesktop const& desktop,
                                                      kit::SpawnOptions const& options) const = 0;

    // Makes programs started from now on see `dpi` as the screen's resolution.
    virtual platform::Outcome use_dpi(TestDesktop& desktop, int dpi) const = 0;

    // Asks the program's window to close, as the window system does when the user closes
    // it from a title bar or a taskbar.
    virtual platform::Outcome request_close(TestDesktop& desktop, WindowId window) const = 0;

    // The WM_CLASS of the program's windows (Wine names it after the executable), or its
    // application id on Wayland.
    virtual std::string window_class() const = 0;

    // Ends whatever the target leaves running once its programs have ended.
    virtual platform::Outcome clean_up() const = 0;
};

// The Linux program at `program`.
std::unique_ptr<Target> linux_target(std::string program);

// The Linux program at `program` on a headless `compositor`: its Wayland backend.
std::unique_ptr<Target> wayland_target(kit::Compositor compositor, std::string program);

// The Windows program at `program` under `wine`, named `name`. `close_window` is the test's
// own Windows program that posts WM_CLOSE to the slideshow's window.
std::unique_ptr<Target> wine_target(std::string name, std::string program, kit::WineSetup wine,
                                    std::string close_window);

// The target this test program runs against, chosen on its command line:
//   --target=Linux|Wayland|Mutter|KWin --program=PATH
//   --target=Wine64|Wine32 --program=PATH --loader=PATH --wineserver=PATH --prefix=DIR
//                          --close-window=PATH
// Returns an error for a command line it cannot use.
platform::Outcome choose_target(std::vector<std::string> const& arguments);

// Nothing until choose_target has succeeded.
Target const* target_under_test();

} // namespace e2e
