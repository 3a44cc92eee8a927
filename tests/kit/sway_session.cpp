/*
 * Runs a headless sway in a temporary folder for tests, and controls and observes it through
 * swaymsg, grim and a virtual pointer. start() writes the configuration, hands the folders to the
 * compositor's user, spawns sway and waits until its IPC socket answers; the other calls rely on
 * the sockets found then. Sway places windows in layout units while captures and reported windows
 * are in pixels, so m_scale converts between them and must match the output's real scale.
 */
#include "kit/sway_session.h"

#include "kit/cursor_theme.h"
#include "kit/error_printer.h"
#include "kit/poll_until.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace kit {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// The name wlroots gives the first output of its headless backend. The configuration and
// set_scale() both address the output by it.
constexpr char const* output_name = "HEADLESS-1";
// XWayland's sockets go into this folder, which a session's user cannot make the way an X
// server wants it: root's, writable by all, sticky.
constexpr char const* x11_socket_folder = "/tmp/.X11-unix";

// A member of a JSON object, or `fallback` when it has none or it is null.
template <typename T>
T member_or(json const& object, char const* name, T fallback) {
    // Sway writes null for members that don't apply, such as the app_id of an X11 window, so null
    // counts as missing. A value of another type still throws.
    auto const found = object.find(name);
    return found == object.end() || found->is_null() ? fallback : found->get<T>();
}

// Unlike member_or(), a missing member throws here: a rectangle has no sensible fallback.
platform::PixelRect rect_of(json const& rect) {
    return {rect.at("x").get<int>(), rect.at("y").get<int>(), rect.at("width").get<int>(),
            rect.at("height").get<int>()};
}

// Walks sway's tree depth first and appends each view it meets. `floating` tells whether an
// ancestor was a floating container.
void collect_views(json const& node, bool floating, std::vector<SwayView>& views) {
    // Only a view, a window of a client, has a shell.
    if (node.contains("shell")) {
        SwayView view;
        view.id = node.at("id").get<long>();
        view.pid = member_or<pid_t>(node, "pid", 0);
        view.shell = member_or<std::string>(node, "shell", "");
        view.app_id = member_or<std::string>(node, "app_id", "");
        if (auto const properties = node.find("window_properties"); properties != node.end())
            view.window_class = member_or<std::string>(*properties, "class", "");
        view.title = member_or<std::string>(node, "name", "");
        view.floating = floating;
        view.border = member_or<std::string>(node, "border", "");
        // The view's rectangle holds its title bar and borders; the window's own is placed
        // in it.
        view.frame = rect_of(node.at("rect"));
        // This rectangle is relative to the frame: a frame at (100, 50) with a window_rect at (2,
        // 26) puts the client at (102, 76).
        platform::PixelRect const inside = rect_of(node.at("window_rect"));
        view.client = {view.frame.x + inside.x, view.frame.y + inside.y, inside.width,
                       inside.height};
        views.push_back(view);
    }
    // Children inherit the flag, so a view tiled inside a floating container still counts as
    // floating.
    if (auto const list = node.find("nodes"); list != node.end()) {
        for (json const& child : *list)
            collect_views(child, floating, views);
    }
    if (auto const list = node.find("floating_nodes"); list != node.end()) {
        for (json const& child : *list)
            collect_views(child, true, views);
    }
}

// Stream output drops trailing zeros, giving "1.5" or "2" where std::to_string would give
// "1.500000".
std::string scale_text(double scale) {
    std::ostringstream text;
    text << scale;
    return text.str();
}

} // namespace

// A Wayland window is known by its app_id and an XWayland one by its class, so either is enough.
bool is_slideshow(SwayView const& view) {
    return view.app_id == SLIDESHOW_APP_ID || view.window_class == "Slideshow";
}

// When prepare() fails, the session is destroyed on return, which also stops a sway already
// spawned.
platform::Result<std::unique_ptr<SwaySession>> SwaySession::start(SwaySetup setup) {
    std::unique_ptr<SwaySession> session(new SwaySession);
    if (auto status = session->prepare(setup); !status)
        return status.error();
    return session;
}

// The order matters: the files exist before their owner is changed, all is in place before sway
// starts, and the sockets are found before anything talks to it.
platform::Outcome SwaySession::prepare(SwaySetup const& setup) {
    std::string const step = "starting sway";
    if (m_folder.path().empty())
        return platform::Error{step, "cannot make a temporary directory"};
    auto user = compositor_user();
    if (!user)
        return user.error();
    // When this is empty, sway runs as the tests' own user and no file changes owner.
    m_user = *user;
    // mkdir succeeds only when the folder was missing, so the mode of an existing one is left
    // alone. The umask can trim the mode given to mkdir, so chmod sets the final one.
    if (setup.xwayland && m_user && ::mkdir(x11_socket_folder, 0755) == 0) {
        // It stays, as the system's own start-up would have made it, for any X server.
        if (::chmod(x11_socket_folder, 01777) != 0)
            return platform::Error{step,
                                   std::string("chmod /tmp/.X11-unix: ") + std::strerror(errno)};
    }

    // The session's home, with sway's configuration, and its private runtime folder.
    m_home = m_folder.path() / "home";
    m_runtime_dir = m_folder.path() / "runtime";
    fs::create_directories(m_home / ".config/sway");
    fs::create_directory(m_runtime_dir);
    m_scale = setup.scale;
    m_resolution = setup.resolution;
    m_path = setup.path;
    m_icons = m_folder.path() / "icons";
    write_hidden_cursor_theme(m_icons);
    {
        // The block closes the file, so that its text is written out before sway reads it.
        std::ofstream config(m_home / ".config/sway/config");
        config << "output " << output_name << " resolution " << setup.resolution.width << "x"
               << setup.resolution.height << " scale " << scale_text(setup.scale) << "\n"
               << "xwayland " << (setup.xwayland ? "enable" : "disable") << "\n";
        // The caller's lines come last, so they can add to the settings above or override them.
        for (std::string const& line : setup.configuration)
            config << line << "\n";
    }
    // chown does not descend into folders, so each level is named.
    for (fs::path const& owned : {m_home, m_runtime_dir, m_home / ".config",
                                  m_home / ".config/sway", m_home / ".config/sway/config"}) {
        if (m_user && ::chown(owned.c_str(), m_user->uid, m_user->gid) != 0)
            return platform::Error{step, "chown " + owned.string() + ": " + std::strerror(errno)};
    }
    // A runtime folder is expected to belong to its user and be closed to all others.
    fs::permissions(m_runtime_dir, fs::perms::owner_all);
    // Others may pass through the outer folder but not list it. Without this, another user could
    // not reach its own home and runtime folder inside.
    fs::permissions(m_folder.path(), fs::perms::owner_all | fs::perms::others_exec);

    std::vector<std::string> environment = client_environment();
    // Both entries name sockets that sway itself is about to create, so they have no place in its
    // own environment.
    std::erase_if(environment, [](std::string const& entry) {
        return entry.starts_with("WAYLAND_DISPLAY=") || entry.starts_with("SWAYSOCK=");
    });
    // Outputs exist only in memory, drawing is done in software without a GPU, and sway may start
    // with no input devices.
    environment.insert(environment.end(), {"WLR_BACKENDS=headless", "WLR_RENDERER=pixman",
                                           "WLR_LIBINPUT_NO_DEVICES=1"});
    SpawnOptions options;
    options.run_as = m_user;
    auto sway = ChildProcess::spawn("sway", {}, environment, options);
    if (!sway)
        return sway.error();
    m_sway = std::move(*sway);
    if (auto status = wait_for_sockets(); !status)
        return status;
    // "sway version 1.7"
    auto version = run({"sway", "--version"});
    if (!version)
        return version.error();
    // The last word of the first line is taken, giving "sway 1.7". Without a space, rfind's npos
    // plus one wraps to 0 and the whole line is used.
    std::string const words = version->substr(0, version->find('\n'));
    m_version = "sway " + words.substr(words.rfind(' ') + 1);
    return {};
}

// Sway is asked to end here, before the members are destroyed, so that its folder is not removed
// under it. There is nothing to stop if prepare() failed before spawning.
SwaySession::~SwaySession() {
    if (m_sway)
        m_sway->stop(SIGTERM, 5000ms);
}

// Built from nothing, so the tests' own environment does not leak in. It grows with the session:
// the socket entries appear only once wait_for_sockets() has found them.
std::vector<std::string> SwaySession::client_environment() const {
    // An empty m_path adds nothing, not even a colon, since an empty entry in PATH means the
    // current folder.
    std::vector<std::string> environment{
        "PATH=" + (m_path.empty() ? "" : m_path + ":") + "/usr/bin:/bin", "HOME=" + m_home.string(),
        "XDG_RUNTIME_DIR=" + m_runtime_dir.string(), "LANG=C.UTF-8"};
    for (std::string& entry : cursor_environment())
        environment.push_back(std::move(entry));
    if (!m_wayland_display.empty())
        environment.push_back("WAYLAND_DISPLAY=" + m_wayland_display);
    if (!m_ipc_socket.empty())
        environment.push_back("SWAYSOCK=" + m_ipc_socket);
    return environment;
}

// Just the entries that point a program at this session, without PATH or HOME. The display name is
// filled in only after sway has started.
std::vector<std::string> SwaySession::program_environment() const {
    std::vector<std::string> entries = cursor_environment();
    entries.push_back("XDG_RUNTIME_DIR=" + m_runtime_dir.string());
    entries.push_back("WAYLAND_DISPLAY=" + m_wayland_display);
    return entries;
}

// Gives the client areas in pixels, leaving out windows whose frame is still undecided.
platform::Result<std::vector<CompositorWindow>> SwaySession::windows() const {
    auto found = views();
    if (!found)
        return found.error();
    auto const pixels = [&](int units) { return static_cast<int>(std::lround(units * m_scale)); };
    std::vector<CompositorWindow> windows;
    for (SwayView const& view : *found) {
        // The program asks sway for its frame: until sway has given it one, the view's place
        // is not final.
        if (view.shell == "xdg_shell" && view.border == "csd")
            continue;
        // Sizes are differences of rounded edges, so that neighbours meet. At scale 1.5, x = 1 and
        // width 1 give edges 2 and 3, width 1; rounding the width alone would give 2 and overlap
        // the next window.
        platform::PixelRect const units = view.client;
        windows.push_back(
            {view.id,
             view.pid,
             view.app_id,
             view.title,
             {pixels(units.x), pixels(units.y), pixels(units.x + units.width) - pixels(units.x),
              pixels(units.y + units.height) - pixels(units.y)}});
    }
    return windows;
}

// Makes the device on first use and returns the same one afterwards. The session keeps ownership,
// and a failed attempt is not remembered, so the next call tries again.
platform::Result<VirtualPointer*> SwaySession::pointer() {
    if (!m_pointer) {
        // The pointer's extent is in layout units: 1920x1080 at scale 1.5 is 1280x720.
        platform::PixelSize const units{
            static_cast<int>(std::lround(m_resolution.width / m_scale)),
            static_cast<int>(std::lround(m_resolution.height / m_scale))};
        auto made = VirtualPointer::create(wayland_socket(), units);
        if (!made)
            return made.error();
        m_pointer = std::move(*made);
    }
    return m_pointer.get();
}

// Creating the device is the whole effect, for tests that need a pointer present before it moves.
platform::Outcome SwaySession::plug_in_pointer() {
    auto device = pointer();
    if (!device)
        return device.error();
    return {};
}

platform::Outcome SwaySession::move_pointer(double x, double y) {
    auto device = pointer();
    if (!device)
        return device.error();
    return (*device)->move_to(x, y);
}

platform::Outcome SwaySession::button(std::uint32_t code, bool pressed) {
    auto device = pointer();
    if (!device)
        return device.error();
    return (*device)->button(code, pressed);
}

platform::Outcome SwaySession::scroll(std::uint32_t axis, int steps) {
    auto device = pointer();
    if (!device)
        return device.error();
    return (*device)->scroll(axis, steps);
}

// Fails outright, so that a test relying on keys cannot pass over a press that never happened.
platform::Outcome SwaySession::press_key(unsigned long) {
    return platform::Error{"pressing a key", "the tests have no keyboard on sway"};
}

// `window` is the id of the node in sway's tree, the one windows() reports. The command asks the
// client to close, so success does not mean that the window is gone.
platform::Outcome SwaySession::close_window(long window) {
    auto const done = run({"swaymsg", "[con_id=" + std::to_string(window) + "]", "kill"});
    if (!done)
        return done.error();
    return {};
}

std::vector<std::string> SwaySession::cursor_environment() const {
    return {"XCURSOR_PATH=" + m_icons.string(),
            std::string("XCURSOR_THEME=") + hidden_cursor_theme};
}

platform::Outcome SwaySession::wait_for_sockets() {
    // sway's Wayland and IPC sockets, in the runtime folder, and sway answering on the latter.
    bool const answering = poll_until(
        [&] {
            for (auto const& entry : fs::directory_iterator(m_runtime_dir)) {
                std::string const name = entry.path().filename().string();
                // Skips the lock file that lies beside the Wayland socket and shares its prefix.
                if (!entry.is_socket())
                    continue;
                // WAYLAND_DISPLAY takes a name relative to the runtime folder, while SWAYSOCK
                // needs the full path.
                if (name.starts_with("wayland-"))
                    m_wayland_display = name;
                else if (name.starts_with("sway-ipc."))
                    m_ipc_socket = entry.path().string();
            }
            if (!m_wayland_display.empty() && !m_ipc_socket.empty() &&
                run({"swaymsg", "-t", "get_version"}))
                return true;
            return !m_sway->running();
        },
        10s, 50ms);
    // Tested before `answering`, which is also true when the poll stopped because sway died.
    if (!m_sway->running())
        return platform::Error{"starting sway", "it ended:\n" + m_sway->error_output()};
    if (!answering)
        return platform::Error{"starting sway",
                               "no sockets after 10 s:\n" + m_sway->error_output()};
    return {};
}

// Runs a program to its end and returns its standard output; a timeout or any exit other than 0
// becomes an error. `command` must hold at least the program's name, as its first element is read
// unchecked.
platform::Result<std::string> SwayClient::run(std::vector<std::string> const& command) const {
    std::vector<std::string> const arguments(command.begin() + 1, command.end());
    SpawnOptions options;
    options.run_as = m_user;
    auto process = ChildProcess::spawn(command.front(), arguments, m_environment, options);
    if (!process)
        return process.error();
    auto const status = process->wait_for_exit(10s);
    std::string const step = "running " + command_line(command);
    if (!status)
        return platform::Error{step, "still running after 10 s"};
    if (status->describe() != exited_with(0))
        return platform::Error{step, status->describe() + ": " + process->error_output()};
    return process->standard_output();
}

platform::Result<std::vector<SwayView>> SwayClient::views() const {
    auto tree = run({"swaymsg", "--raw", "-t", "get_tree"});
    if (!tree)
        return tree.error();
    // The false turns exceptions off, so malformed text yields a discarded value, reported below.
    json const parsed = json::parse(*tree, nullptr, false);
    if (parsed.is_discarded())
        return platform::Error{"reading sway's tree", "not JSON: " + *tree};
    std::vector<SwayView> views;
    collect_views(parsed, false, views);
    return views;
}

platform::Result<RgbImage> SwayClient::capture_output() const {
    auto ppm = run({"grim", "-t", "ppm", "-"});
    if (!ppm)
        return ppm.error();
    return decode_ppm(*ppm, "grim's capture");
}

// grim takes the rectangle in the output's units and gives it in the output's pixels: the
// rectangle of units around `area` is captured, and `area` cut from it.
platform::Result<RgbImage> SwayClient::capture(platform::PixelRect area) const {
    // At scale 1.5, x = 100 with width 50 spans units 66 to 100, so 34 units are asked for. They
    // start at pixel 99 and give about 51 pixels, from which the cut starts at 1.
    auto const units_down = [&](int pixels) {
        return static_cast<int>(std::floor(pixels / m_scale));
    };
    auto const units_up = [&](int pixels) { return static_cast<int>(std::ceil(pixels / m_scale)); };
    auto const pixels = [&](int units) { return static_cast<int>(std::lround(units * m_scale)); };
    platform::PixelRect const units{units_down(area.x), units_down(area.y),
                                    units_up(area.x + area.width) - units_down(area.x),
                                    units_up(area.y + area.height) - units_down(area.y)};
    std::string const geometry = std::to_string(units.x) + "," + std::to_string(units.y) + " " +
                                 std::to_string(units.width) + "x" + std::to_string(units.height);
    auto ppm = run({"grim", "-g", geometry, "-t", "ppm", "-"});
    if (!ppm)
        return ppm.error();
    auto captured = decode_ppm(*ppm, "grim's capture");
    if (!captured)
        return captured.error();
    platform::PixelRect const part{area.x - pixels(units.x), area.y - pixels(units.y), area.width,
                                   area.height};
    // grim does its own rounding, so its picture may be smaller than reckoned here; cutting
    // outside it would read pixels that aren't there.
    if (platform::intersect(part, {0, 0, captured->width, captured->height}) != part)
        return platform::Error{"capturing the output",
                               "grim gave " + std::to_string(captured->width) + "x" +
                                   std::to_string(captured->height) + " pixels for " + geometry};
    return crop(*captured, part);
}

// Rounds the edges just as SwaySession::windows() does, so both give the same pixels for the same
// client area.
platform::Result<RgbImage> SwayClient::capture_client(platform::PixelRect client) const {
    auto const pixels = [&](int units) { return static_cast<int>(std::lround(units * m_scale)); };
    return capture({pixels(client.x), pixels(client.y),
                    pixels(client.x + client.width) - pixels(client.x),
                    pixels(client.y + client.height) - pixels(client.y)});
}

platform::Outcome SwaySession::set_scale(double scale) {
    auto const done = run({"swaymsg", "output", output_name, "scale", scale_text(scale)});
    if (!done)
        return done.error();
    // Changed only after sway has accepted the scale, so that conversions keep matching the output
    // when the command fails.
    m_scale = scale;
    return {};
}

} // namespace kit
