#pragma once

#include "kit/child_process.h"
#include "kit/compositor_session.h"
#include "kit/rgb_image.h"
#include "kit/temp_dir.h"
#include "kit/virtual_pointer.h"
#include "platform/platform.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kit {

// A window as sway's tree describes it.
struct SwayView {
    long id = 0;
    pid_t pid = 0;
    std::string shell;        // "xdg_shell" or "xwayland"
    std::string app_id;       // an xdg-shell window's
    std::string window_class; // an X window's WM_CLASS class
    std::string title;
    bool floating = false;
    std::string border;         // sway's decoration: "normal" is a title bar and borders
    platform::PixelRect client; // its contents on the output, in the output's units
    platform::PixelRect frame;  // with sway's title bar and borders
};

// Whether `view` is a slideshow's window: a Wayland one by its app id, an X one through
// XWayland by its class.
bool is_slideshow(SwayView const& view);

// A client of a running sway, as the programs of its session are: runs swaymsg and grim in
// `environment` (WAYLAND_DISPLAY, SWAYSOCK and the rest), as `user` if given, and reads sway's
// tree and its output, whose scale is `scale`.
class SwayClient {
public:
    SwayClient(std::vector<std::string> environment, double scale,
               std::optional<Credentials> user = {})
        : m_environment(std::move(environment)), m_scale(scale), m_user(user) {}

    // Runs a client of the session and returns what it wrote; fails unless it ends with
    // status 0 within 10 s.
    platform::Result<std::string> run(std::vector<std::string> const& command) const;

    // Every application window in sway's tree.
    platform::Result<std::vector<SwayView>> views() const;

    // Everything on the output, in its own pixels (grim).
    platform::Result<RgbImage> capture_output() const;
    // What the output shows in `area`, a rectangle of its own pixels.
    platform::Result<RgbImage> capture(platform::PixelRect area) const;
    // The part of the output that shows `client`, a rectangle in the output's units.
    platform::Result<RgbImage> capture_client(platform::PixelRect client) const;

    double scale() const { return m_scale; }

private:
    std::vector<std::string> m_environment;
    double m_scale;
    std::optional<Credentials> m_user;
};

// What a headless sway runs with.
struct SwaySetup {
    // The output's mode in its own pixels, and its scale.
    platform::PixelSize resolution{1280, 800};
    double scale = 1;
    bool xwayland = false;
    // A folder put first on the PATH of sway and its programs.
    std::string path;
    // Further lines of sway's configuration, such as "exec swayidle ...".
    std::vector<std::string> configuration;
};

// A headless sway 1.7 or later (wlroots' headless backend, pixman renderer, no input
// devices: its seat has no pointer until the tests' pointer is first used, see VirtualPointer)
// in a private runtime folder and home. sway refuses to run as root: as root, the session and
// its clients run as the user `nobody`, which has an account, as XWayland needs.
class SwaySession final : public CompositorSession {
public:
    static platform::Result<std::unique_ptr<SwaySession>> start(SwaySetup setup = {});

    SwaySession(SwaySession const&) = delete;
    SwaySession& operator=(SwaySession const&) = delete;
    ~SwaySession() override; // ends sway

    Compositor kind() const override { return Compositor::Sway; }
    std::string version() const override { return m_version; }

    // The user the session's programs run as; none when that is this process's own.
    std::optional<Credentials> const& user() const override { return m_user; }

    std::filesystem::path const& runtime_dir() const override { return m_runtime_dir; }
    std::filesystem::path const& home() const { return m_home; }
    // The cursor theme's folder and name, for the environment of a program of the session.
    std::vector<std::string> cursor_environment() const;
    std::string const& wayland_display() const override { return m_wayland_display; }

    // The environment of a program of the session: PATH, HOME, XDG_RUNTIME_DIR,
    // WAYLAND_DISPLAY, SWAYSOCK, LANG, and XCURSOR_PATH and XCURSOR_THEME for a cursor theme
    // whose arrow is transparent: the headless output draws the cursor into what it shows, and
    // so into every capture of a window under it.
    std::vector<std::string> client_environment() const override;
    std::vector<std::string> program_environment() const override;

    platform::PixelSize output_pixels() const override { return m_resolution; }

    // Every view whose frame sway has settled: sway 1.10 lists a new window a moment before it
    // decorates it, with its contents at the top of its frame.
    platform::Result<std::vector<CompositorWindow>> windows() const override;

    // Gives the seat the tests' pointer now, before a program looks for one: a program that
    // meets the seat without one takes up the pointer only when it comes, which may be after
    // the first click was sent.
    platform::Outcome plug_in_pointer();
    // The tests' pointer, a VirtualPointer made at its first use if not before.
    platform::Outcome move_pointer(double x, double y) override;
    platform::Outcome button(std::uint32_t code, bool pressed) override;
    platform::Outcome scroll(std::uint32_t axis, int steps) override;
    // The tests have no keyboard on sway.
    bool has_keyboard() const override { return false; }
    platform::Outcome press_key(unsigned long keysym) override;

    // sway's kill, as its key binding sends it.
    platform::Outcome close_window(long window) override;

    // The session's client: see SwayClient.
    SwayClient client() const { return {client_environment(), m_scale, m_user}; }
    platform::Result<std::string> run(std::vector<std::string> const& command) const {
        return client().run(command);
    }
    platform::Result<std::vector<SwayView>> views() const { return client().views(); }
    platform::Result<RgbImage> capture_output() const { return client().capture_output(); }
    platform::Result<RgbImage> capture(platform::PixelRect area) const override {
        return client().capture(area);
    }
    platform::Result<RgbImage> capture_client(platform::PixelRect client) const {
        return this->client().capture_client(client);
    }

    // Gives the output another scale, through sway's IPC.
    platform::Outcome set_scale(double scale);
    double scale() const override { return m_scale; }

    // sway's log so far, with what the programs of its configuration wrote.
    std::string log() const override { return m_sway->error_output(); }
    ChildProcess& process() override { return *m_sway; }

private:
    SwaySession() = default;

    platform::Outcome prepare(SwaySetup const& setup);
    platform::Outcome wait_for_sockets();
    platform::Result<VirtualPointer*> pointer();

    TempDir m_folder{"slideshow-sway"};
    std::optional<Credentials> m_user;
    std::filesystem::path m_home;
    std::filesystem::path m_runtime_dir;
    std::optional<ChildProcess> m_sway;
    std::string m_wayland_display;
    std::string m_ipc_socket;
    std::string m_path;
    std::filesystem::path m_icons; // the cursor theme's folder
    double m_scale = 1;
    platform::PixelSize m_resolution;
    std::string m_version;
    std::unique_ptr<VirtualPointer> m_pointer;
};

} // namespace kit
