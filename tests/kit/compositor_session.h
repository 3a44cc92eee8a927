#pragma once

#include "kit/child_process.h"
#include "kit/rgb_image.h"
#include "platform/platform.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kit {

// The headless Wayland compositors the tests run the program on.
enum class Compositor {
    Sway,   // wlroots: sway's IPC tree, grim, a virtual pointer
    Mutter, // GNOME's: its screen cast and remote desktop over D-Bus
    KWin,   // Plasma's: its scripting, screenshot and fake input
};

// "sway", "Mutter", "KWin".
char const* compositor_name(Compositor compositor);

// Its name, as googletest prints a test's parameter.
inline void PrintTo(Compositor compositor, std::ostream* out) {
    *out << compositor_name(compositor);
}

// A toplevel window of a client, as the compositor shows it.
struct CompositorWindow {
    long id = 0;        // the compositor's own, or one the session gives it
    pid_t pid = 0;      // 0 where the compositor does not tell
    std::string app_id; // an xdg-shell window's
    std::string title;
    platform::PixelRect client; // its contents on the output, in the output's pixels
    // Whether `client` is the window's whole geometry, its frame included: so where the
    // compositor knows no finer (Mutter), and a window that draws its own frame (libdecor's
    // title bar, above its contents) has it in there. See client_of.
    bool frame_included = false;
};

// Whether `window` is a slideshow's: by its application id, where the compositor tells it (Mutter
// does not: there every window is taken for one, the program being the tests' only client).
bool is_slideshow(CompositorWindow const& window);

// Where the contents of `window`, of `size` pixels, are on the output: `window.client`, or
// where the window's geometry holds its frame too, its part of that size at the bottom left,
// below the title bar.
platform::PixelRect client_of(CompositorWindow const& window, platform::PixelSize size);

// What a headless compositor starts with.
struct CompositorSetup {
    platform::PixelSize units{1280, 800}; // the output's size in its own units
    double scale = 1;                     // the output's scale: its pixels per unit
};

// A headless compositor of the tests' own: one output, in a private runtime folder and home
// (and for those that need one, a private D-Bus session), run as the user `nobody` when the
// tests run as root, so that it and the program under test run as a desktop's user does. Its
// input is the tests' own: a pointer (and a keyboard where the compositor takes one) that
// clients see as a user's. Points and areas are the output's pixels unless named units.
class CompositorSession {
public:
    virtual ~CompositorSession() = default;

    virtual Compositor kind() const = 0;
    // The compositor and its version, for messages: "sway 1.7", "Mutter 43.8".
    virtual std::string version() const = 0;

    // The user its clients run as; none when that is this process's own.
    virtual std::optional<Credentials> const& user() const = 0;
    uid_t uid() const;
    virtual std::filesystem::path const& runtime_dir() const = 0;
    // Its Wayland socket's name under the runtime folder, and its full path.
    virtual std::string const& wayland_display() const = 0;
    std::filesystem::path wayland_socket() const { return runtime_dir() / wayland_display(); }
    // The environment of a program of the session: PATH, HOME, XDG_RUNTIME_DIR,
    // WAYLAND_DISPLAY, LANG, a cursor theme whose arrow is transparent (so that no capture
    // holds it), and whatever else the compositor's own clients need (its D-Bus session).
    virtual std::vector<std::string> client_environment() const = 0;
    // Only what leads a program to this compositor: XDG_RUNTIME_DIR, WAYLAND_DISPLAY and the
    // cursor theme's entries.
    virtual std::vector<std::string> program_environment() const = 0;

    // Starts `program` as the session's user in client_environment(), with `extra` entries,
    // which replace those of the same names.
    platform::Result<ChildProcess> spawn(std::string const& program,
                                         std::vector<std::string> const& arguments,
                                         std::vector<std::string> const& extra = {},
                                         SpawnOptions options = {}) const;

    // The output's scale, and its size in its own pixels.
    virtual double scale() const = 0;
    virtual platform::PixelSize output_pixels() const = 0;

    // The clients' toplevel windows that are on screen, each once its frame and place are
    // final.
    virtual platform::Result<std::vector<CompositorWindow>> windows() const = 0;
    // What the output shows in `area`, as it is now.
    virtual platform::Result<RgbImage> capture(platform::PixelRect area) const = 0;
    // Since when the output has shown what capture() reads, where captures come from a stream of
    // frames that the compositor sends as the output changes (Mutter's screen cast): the time the
    // newest frame came. Nothing where each capture reads the output afresh.
    virtual std::optional<std::chrono::steady_clock::time_point> shown_since() const {
        return std::nullopt;
    }

    // The tests' pointer: moved to (x, y) in the output's units, which may fall between them;
    // a button (BTN_LEFT and the other Linux input codes) pressed or released; wheel steps
    // along `axis` (0 vertical, 1 horizontal). Each returns once the compositor has it.
    virtual platform::Outcome move_pointer(double x, double y) = 0;
    virtual platform::Outcome button(std::uint32_t code, bool pressed) = 0;
    virtual platform::Outcome scroll(std::uint32_t axis, int steps) = 0;
    // Whether the tests can type on the compositor, and a key (an X keysym) pressed and
    // released with the pointer's focus as it is.
    virtual bool has_keyboard() const = 0;
    virtual platform::Outcome press_key(unsigned long keysym) = 0;

    // What the compositor sends when the user closes `window` (xdg_toplevel.close).
    virtual platform::Outcome close_window(long window) = 0;

    // Every global the compositor offers a client, "interface version" a line.
    platform::Result<std::string> offered_globals() const;

    // The compositor's process, and what it has written so far.
    virtual ChildProcess& process() = 0;
    virtual std::string log() const = 0;
};

// The user a compositor of the tests and its clients run as: `nobody` when the tests run as
// root (sway refuses root, and D-Bus wants a user with an account), else none: the tests' own.
platform::Result<std::optional<Credentials>> compositor_user();

// The configuration of a D-Bus session bus of a compositor's own, listening on `socket`: any
// user may connect, so that the tests (root) reach the bus of a session run as `nobody`.
std::string session_bus_configuration(std::filesystem::path const& socket);

// Starts `compositor` headless with `setup`; fails with the reason when it cannot run here.
platform::Result<std::unique_ptr<CompositorSession>> start_compositor(Compositor compositor,
                                                                      CompositorSetup setup = {});

// Why `compositor` cannot run on this machine (not installed, say), or nothing.
std::optional<std::string> compositor_missing(Compositor compositor);

// The compositor a test program's cases run on, as its registration names it in the
// environment variable SLIDESHOW_TEST_COMPOSITOR ("sway", "Mutter" or "KWin"): sway without one.
platform::Result<Compositor> compositor_under_test();

} // namespace kit
