#pragma once

#include "kit/child_process.h"
#include "kit/compositor_session.h"
#include "kit/rgb_image.h"
#include "kit/screen_geometry.h"
#include "kit/x_connection.h"
#include "platform/platform.h"

#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// A window of the desktop: an X window, or a view in a compositor's tree.
using WindowId = unsigned long;

// The top-level windows the desktop has announced as created and as mapped since the last
// call, all that it did before the call included.
struct WindowNotices {
    std::vector<WindowId> created;
    std::vector<WindowId> mapped;
};

// Where a test runs the program: a private X server, or a headless Wayland compositor. Points
// and areas are the screen's own pixels; at an output scale of 2, a window of 863 x 693 of the
// compositor's units covers 1726 x 1386 of them.
class TestDesktop {
public:
    virtual ~TestDesktop() = default;

    // ":N" for an X server, the socket's path for a compositor: for messages, and for Wine.
    virtual std::string const& name() const = 0;
    // The entries of a program's environment that lead it to this desktop.
    virtual std::vector<std::string> environment() const = 0;
    // The user a program of this desktop runs as; none when that is the tests' own.
    virtual std::optional<kit::Credentials> program_user() const { return std::nullopt; }
    // The X server's connection; none on a Wayland compositor.
    virtual kit::XConnection const* x() const = 0;
    // The Wayland compositor's session; none on an X server.
    virtual kit::CompositorSession* compositor() const { return nullptr; }

    // The program's top-level windows, mapped or not, by their class (X) or application id
    // (Wayland), `window_class`, and the form's title.
    virtual std::vector<WindowId> program_windows(std::string const& window_class) const = 0;
    // Where `window`'s client area is on the screen; none while it is not viewable.
    virtual std::optional<platform::PixelRect> client_area(WindowId window) const = 0;
    // What the screen shows in `area`.
    virtual platform::Result<kit::RgbImage> capture(platform::PixelRect area) const = 0;

    // The pointer, moved to a point of the screen, and its buttons (1 left, 2 middle, 3 right,
    // 4 and 5 the wheel).
    virtual ::testing::AssertionResult move_pointer(platform::PixelPoint screen) = 0;
    virtual ::testing::AssertionResult button(unsigned int button, bool down) = 0;
    // Whether the desktop has a keyboard a test can type on.
    virtual bool has_keyboard() const = 0;
    virtual ::testing::AssertionResult press_key(unsigned long keysym) = 0;

    // What a window manager or compositor sends when the user closes `window`.
    virtual platform::Outcome ask_to_close(WindowId window) = 0;

    // From now on, take_window_notices() tells the top-level windows created and mapped.
    virtual void watch_windows() = 0;
    virtual WindowNotices take_window_notices() = 0;

    // Ends the X server or compositor with `signal`, under the programs on it.
    virtual void stop(int signal = SIGTERM) = 0;
};

// A private Xvfb for a program at `geometry`'s DPI, whose screen reports `physical_dpi` from
// its size in millimetres.
platform::Result<std::unique_ptr<TestDesktop>> start_x_desktop(kit::ScreenGeometry const& geometry,
                                                               int physical_dpi);

// A headless Wayland compositor whose output has the scale of `geometry`'s DPI (dpi / 96), with
// the tests' input.
platform::Result<std::unique_ptr<TestDesktop>>
start_compositor_desktop(kit::Compositor compositor, kit::ScreenGeometry const& geometry);

} // namespace e2e
