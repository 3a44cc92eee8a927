/*
 * Runs a headless Mutter with a D-Bus daemon, PipeWire and WirePlumber of its own in a temporary
 * folder, and drives it as a compositor session for tests. Starting goes one way: files, programs,
 * bus connection, scale check, screen cast, input, where each step uses what the one before set
 * up. After that, input goes out as calls on a remote desktop session, pictures come back over a
 * PipeWire stream, and the windows are read from Mutter's debug log, which is replayed from its
 * start at each look. Positions given by callers are in units, while captures and window
 * rectangles are in the monitor's pixels. A start that fails halfway leaves a partly filled
 * session, which the destructor takes down the same way as a full one.
 */
#include "kit/mutter_session.h"

#include "kit/error_printer.h"
#include "kit/poll_until.h"
#include "kit/screen_cast_stream.h"
#include "kit/temp_dir.h"
#include "kit/virtual_pointer.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <gio/gio.h>
#include <linux/input-event-codes.h>
#include <map>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <wayland-client-protocol.h>

namespace kit {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The virtual monitor Mutter makes of --virtual-monitor, and how its D-Bus API names it.
constexpr char const* monitor_connector = "Meta-0";
// Given to Mutter as its socket's name, awaited under that name in the runtime folder and handed
// to clients, so all three agree.
constexpr char const* wayland_display_name = "wayland-mutter";
// The programs a session runs, looked up on the session's PATH.
constexpr char const* session_path = "/usr/bin:/bin";
constexpr char const* session_programs[] = {"dbus-daemon", "pipewire", "wireplumber", "mutter"};
// Mutter's debug topics that tell the windows: where each is placed (geometry), when it is
// shown or hidden (window-state), when it goes (stack) and which has the focus (focus).
constexpr char const* debug_topics = "geometry,window-state,stack,focus";
// Mutter's experimental feature that lays monitors out in units, so that a monitor's scale need
// not be whole; without it Mutter lays them out in their own pixels.
constexpr char const* logical_layout_feature = "scale-monitor-framebuffer";

// X keysyms the session sends.
constexpr std::uint32_t keysym_shift_left = 0xffe1;
constexpr std::uint32_t keysym_alt_left = 0xffe9;
constexpr std::uint32_t keysym_super_left = 0xffeb;
constexpr std::uint32_t keysym_f4 = 0xffc1;

// The limit of one blocking call. The polling loops have limits of their own, and a call made
// inside one can hold it up for as long as this.
constexpr int dbus_timeout_ms = 10000;

// Each of these deleters gives back one reference, so the smart pointer must own the reference it
// is handed. A unique_ptr does not call its deleter on null, so none of them checks for it.
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct VariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
struct ContextUnref {
    void operator()(GMainContext* context) const { g_main_context_unref(context); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// Takes over the error and frees it once its text is copied. The pointer comes by value, so the
// caller's own copy dangles afterwards and must not be used again. Null is allowed and gives the
// stand-by text.
std::string take_message(GError* error) {
    std::string message = error != nullptr ? error->message : "no reason given";
    g_clear_error(&error);
    return message;
}

// Tries the folders between the colons in order and stops at the first hit. The kernel answers for
// the real user of the test process, which need not be the user the programs later run as.
bool is_executable_on(std::string const& path, std::string const& program) {
    std::istringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (::access((fs::path(folder) / program).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

// The virtual monitor at `scale`: Mutter takes its layout from the user's monitors.xml when
// the monitor matches.
std::string monitors_configuration(platform::PixelSize pixels, double scale) {
    // The size must be the one given to --virtual-monitor, or the configuration does not match the
    // monitor. The stream writes the scale with six significant digits: 1.25 stays 1.25, and
    // 1.3333333 becomes 1.33333, a difference check_scale tolerates.
    std::ostringstream text;
    text << "<monitors version=\"2\">\n"
         << "  <configuration>\n"
         << "    <logicalmonitor>\n"
         << "      <x>0</x>\n      <y>0</y>\n"
         << "      <scale>" << scale << "</scale>\n"
         << "      <primary>yes</primary>\n"
         << "      <monitor>\n"
         << "        <monitorspec>\n"
         << "          <connector>" << monitor_connector << "</connector>\n"
         << "          <vendor>MetaVendor</vendor>\n"
         << "          <product>MetaVirtualMonitor</product>\n"
         << "          <serial>0x00</serial>\n"
         << "        </monitorspec>\n"
         << "        <mode>\n"
         << "          <width>" << pixels.width << "</width>\n"
         << "          <height>" << pixels.height << "</height>\n"
         << "          <rate>60.000</rate>\n"
         << "        </mode>\n"
         << "      </monitor>\n"
         << "    </logicalmonitor>\n"
         << "  </configuration>\n"
         << "</monitors>\n";
    return text.str();
}

// What Mutter's debug output tells of the windows.
struct LoggedWindows {
    // An entry appears with the first line that names the window, often a geometry line before the
    // window is shown, so being in the map does not mean being visible. The frame is in Mutter's
    // layout coordinates and needs to_pixels before it is used on a picture.
    struct Window {
        bool shown = false;
        platform::PixelRect frame;
    };
    // Ordered by number, so windows() lists the windows in ascending order of their numbers.
    std::map<long, Window> windows;
    // None when no window has the focus, and also when the focus went to something not named "Wn".
    std::optional<long> focused;
};

// The number n of a Wayland window's name "Wn" at `text`, or none.
std::optional<long> window_number(std::string_view text) {
    // For "W12 (title)" the loop takes 1, then 12, and stops at the space. Text after the number
    // does not matter, so a caller can pass the whole rest of a line.
    if (text.size() < 2 || text[0] != 'W')
        return std::nullopt;
    long number = 0;
    std::size_t digits = 1;
    for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits)
        number = number * 10 + (text[digits] - '0');
    // The count starts at 1 for the W itself, so 1 here means that no digit followed it: "W" and
    // "Wx" give nothing rather than window 0.
    if (digits == 1)
        return std::nullopt;
    return number;
}

// The number of the window named right after `marker` in `line`, if `line` has it.
std::optional<long> window_after(std::string_view line, std::string_view marker) {
    // The name has to start exactly where the marker ends, which is why the markers carry their
    // trailing space. If the marker ends the line, the rest is empty and the result is none.
    std::size_t const found = line.find(marker);
    if (found == std::string_view::npos)
        return std::nullopt;
    return window_number(line.substr(found + marker.size()));
}

// Replays the whole log, so the result is the state after its last line and nothing is kept
// between calls. Each line takes at most one branch, and later lines override earlier ones for the
// same window.
LoggedWindows read_windows(std::string const& log) {
    LoggedWindows logged;
    // The "info->current" lines do not name their window. They belong to the last "Constraining"
    // line, whose number is kept here; those that come before any such line are passed over.
    std::optional<long> constraining;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        if (auto const window = window_after(line, "GEOMETRY: Constraining ")) {
            constraining = window;
        } else if (std::size_t const at = line.find("GEOMETRY: info->current is ");
                   at != std::string::npos && constraining) {
            // The frame as each constraint leaves it; the last one is where the window goes.
            // Mutter 43 writes a rectangle "x,y +width,height", Mutter 48 "x,y widthxheight".
            platform::PixelRect frame;
            // On "10,20 800x600" the first pattern stops at the missing plus sign with 2 values,
            // so the second one is tried and reads all 4. On "10,20 +800,600" the first is enough.
            // A line that fits neither pattern leaves the window's earlier frame in place.
            char const* const current = line.c_str() + at;
            if (std::sscanf(current, "GEOMETRY: info->current is %d,%d +%d,%d", &frame.x, &frame.y,
                            &frame.width, &frame.height) == 4 ||
                std::sscanf(current, "GEOMETRY: info->current is %d,%d %dx%d", &frame.x, &frame.y,
                            &frame.width, &frame.height) == 4)
                logged.windows[*constraining].frame = frame;
        } else if (auto const shown = window_after(line, "WINDOW_STATE: Showing window ")) {
            // Only a line with both of these marks makes the window count as shown; another
            // "Showing" line leaves its state as it was.
            if (line.find("iconic: 0 placed: 1") != std::string::npos)
                logged.windows[*shown].shown = true;
        } else if (auto const hidden = window_after(line, "WINDOW_STATE: Hiding window ")) {
            // The entry stays, with its frame, so that a window shown again without being placed
            // anew still has its rectangle.
            logged.windows[*hidden].shown = false;
        } else if (auto const removed = window_after(line, "STACK: Removing window ")) {
            // Unlike hiding, this forgets the window altogether. The focus is dropped only if this
            // very window held it.
            logged.windows.erase(*removed);
            if (logged.focused == removed)
                logged.focused.reset();
        } else if (line.find("FOCUS: * Focus --> ") != std::string::npos) {
            // A target without a window number clears the focus, because window_after then returns
            // none.
            logged.focused = window_after(line, "FOCUS: * Focus --> ");
        }
    }
    return logged;
}

// Objects come only from start(), which hands one out after every step of prepare() has succeeded.
// The accessors that dereference the stream or Mutter's process rely on that and do not check.
class MutterSession final : public CompositorSession {
public:
    static platform::Result<std::unique_ptr<CompositorSession>> start(CompositorSetup setup);

    MutterSession(MutterSession const&) = delete;
    MutterSession& operator=(MutterSession const&) = delete;
    ~MutterSession() override;

    Compositor kind() const override { return Compositor::Mutter; }
    std::string version() const override { return m_version; }
    std::optional<Credentials> const& user() const override { return m_user; }
    fs::path const& runtime_dir() const override { return m_runtime_dir; }
    std::string const& wayland_display() const override { return m_wayland_display; }
    std::vector<std::string> client_environment() const override;
    std::vector<std::string> program_environment() const override;
    double scale() const override { return m_scale; }
    platform::PixelSize output_pixels() const override { return m_pixels; }

    platform::Result<std::vector<CompositorWindow>> windows() const override;
    platform::Result<RgbImage> capture(platform::PixelRect area) const override;
    std::optional<std::chrono::steady_clock::time_point> shown_since() const override {
        return m_stream->last_frame_time();
    }

    platform::Outcome move_pointer(double x, double y) override;
    platform::Outcome button(std::uint32_t code, bool pressed) override;
    platform::Outcome scroll(std::uint32_t axis, int steps) override;
    bool has_keyboard() const override { return true; }
    platform::Outcome press_key(unsigned long keysym) override;
    platform::Outcome close_window(long window) override;

    ChildProcess& process() override { return *m_mutter; }
    // Holds Mutter's error output too, since Mutter is started with both outputs merged. The text
    // that windows() and close_window() parse is this one.
    std::string log() const override { return m_mutter ? m_mutter->standard_output() : ""; }

private:
    MutterSession() = default;

    platform::Outcome prepare(CompositorSetup const& setup);
    platform::Outcome start_programs();
    platform::Outcome connect_bus();
    platform::Outcome check_scale();
    platform::Outcome start_screen_cast();
    platform::Outcome prime_input();

    std::vector<std::string> session_environment() const;
    platform::Result<ChildProcess> spawn_session_program(std::string const& program,
                                                         std::vector<std::string> const& arguments,
                                                         std::vector<std::string> const& extra,
                                                         bool merge_output) const;
    platform::Result<Variant> call(char const* destination, std::string const& path,
                                   char const* interface, char const* method, GVariant* parameters,
                                   GVariantType const* reply) const;
    // A rectangle of Mutter's layout on the monitor, in its pixels.
    platform::PixelRect to_pixels(platform::PixelRect laid_out) const;
    platform::Outcome notify(char const* method, GVariant* parameters);
    platform::Outcome key(std::uint32_t keysym, bool pressed);
    // Ends the processes, newest first.
    void stop_programs();

    // Declared first and so destroyed last, after the connection and the process objects that use
    // the sockets and files below it.
    TempDir m_folder{"slideshow-mutter"};
    // When this is none, prepare() changes no file's owner.
    std::optional<Credentials> m_user;
    fs::path m_home;
    fs::path m_runtime_dir;
    fs::path m_bus_socket;
    std::string m_wayland_display;
    std::string m_version;
    // Pixels per unit, at least 1, and confirmed against Mutter's own answer by check_scale.
    double m_scale = 1;
    // Whether Mutter lays the monitor out in units (its experimental feature, which a scale that
    // is not whole needs) rather than in the monitor's own pixels.
    bool m_logical_layout = false;
    // The monitor's size in pixels, which is the size asked units times the scale, rounded. The
    // stream's frames must have exactly this size.
    platform::PixelSize m_pixels{};

    std::optional<ChildProcess> m_bus;
    std::optional<ChildProcess> m_pipewire;
    std::optional<ChildProcess> m_wireplumber;
    std::optional<ChildProcess> m_mutter;

    // Receives the signal that names the stream's node. No main loop runs it: it moves only while
    // start_screen_cast iterates it.
    std::unique_ptr<GMainContext, ContextUnref> m_context;
    std::unique_ptr<GDBusConnection, ObjectUnref> m_connection;
    std::string m_remote_desktop; // the remote desktop session's object
    // The object path of the recorded stream. It picks out the stream's signal and tells Mutter
    // which stream a pointer position refers to, so move_pointer works only once it is set.
    std::string m_screen_cast_stream;
    std::unique_ptr<ScreenCastStream> m_stream;
};

platform::Result<std::unique_ptr<CompositorSession>> MutterSession::start(CompositorSetup setup) {
    // Made with new because the constructor is private and make_unique cannot reach it. On an
    // error the pointer goes out of scope, and the destructor ends whatever already runs.
    std::unique_ptr<MutterSession> session(new MutterSession);
    if (auto status = session->prepare(setup); !status)
        return status.error();
    return std::unique_ptr<CompositorSession>(std::move(session));
}

// Goes backwards through the start: the stream's consumer first, then the remote desktop session
// while the bus can still carry the call, then the connection, and the programs last. Each part
// may be absent, because prepare() can fail at any step.
MutterSession::~MutterSession() {
    m_stream.reset();
    if (m_connection && !m_remote_desktop.empty()) {
        // Stopping the remote desktop session stops the screen cast it drives.
        (void)call("org.gnome.Mutter.RemoteDesktop", m_remote_desktop,
                   "org.gnome.Mutter.RemoteDesktop.Session", "Stop", nullptr, nullptr);
    }
    if (m_connection)
        g_dbus_connection_close_sync(m_connection.get(), nullptr, nullptr);
    m_connection.reset();
    stop_programs();
}

void MutterSession::stop_programs() {
    // A program that others connect to thus outlives them, with the bus going last. Entries that
    // were never started are empty and skipped.
    for (std::optional<ChildProcess>* process : {&m_mutter, &m_wireplumber, &m_pipewire, &m_bus}) {
        if (*process)
            (*process)->stop(SIGTERM, 5000ms);
    }
}

// Checks what can fail cheaply first, then writes the files, then sets owners and rights, and only
// then starts programs, which read those files as they come up.
platform::Outcome MutterSession::prepare(CompositorSetup const& setup) {
    std::string const step = "starting Mutter";
    if (auto const missing = mutter_missing())
        return platform::Error{step, *missing};
    if (m_folder.path().empty())
        return platform::Error{step, "cannot make a temporary directory"};
    if (setup.scale < 1)
        return platform::Error{step, "no scale below 1: " + std::to_string(setup.scale)};
    m_scale = setup.scale;
    // True for 1.25, which rounds to 1, and false for 2. It decides both the setting written below
    // and whether to_pixels has to convert the frames in the log.
    m_logical_layout = std::round(setup.scale) != setup.scale;
    // For example, 800 by 600 units at 1.25 make 1000 by 750 pixels. A half is rounded away from
    // zero, so 333 units at 1.5 make 500 pixels.
    m_pixels = {static_cast<int>(std::lround(setup.units.width * setup.scale)),
                static_cast<int>(std::lround(setup.units.height * setup.scale))};
    auto user = compositor_user();
    if (!user)
        return user.error();
    m_user = *user;
    auto version = run_command({"mutter", "--version"});
    if (!version)
        return version.error();
    // Keeps the first line only. Without a line break, find gives npos and substr takes the whole
    // output.
    m_version = version->output.substr(0, version->output.find('\n'));
    if (m_version.starts_with("mutter"))
        m_version.replace(0, 6, "Mutter");

    // The session's home, with its monitor's configuration, and its private runtime folder.
    m_home = m_folder.path() / "home";
    m_runtime_dir = m_folder.path() / "runtime";
    m_bus_socket = m_runtime_dir / "bus";
    fs::create_directories(m_home / ".config");
    fs::create_directory(m_runtime_dir);
    // The paths the session's user must own. A change of owner does not reach into a folder, so
    // each level that create_directories makes is listed by itself; a new file or folder under the
    // home has to be added here too.
    std::vector<fs::path> owned{m_home, m_home / ".config", m_runtime_dir};
    // At scale 1 no monitor configuration is written and Mutter's own choice stands; check_scale
    // still confirms that it is 1.
    if (m_scale != 1) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // its owner changes and before Mutter reads it.
        std::ofstream(m_home / ".config/monitors.xml") << monitors_configuration(m_pixels, m_scale);
        owned.push_back(m_home / ".config/monitors.xml");
    }
    if (m_logical_layout) {
        // Mutter's settings, read by GLib's keyfile backend from the session's home.
        fs::path const settings = m_home / ".config/glib-2.0/settings";
        fs::create_directories(settings);
        std::ofstream(settings / "keyfile")
            << "[org/gnome/mutter]\n"
            << "experimental-features=['" << logical_layout_feature << "']\n";
        owned.insert(owned.end(), {m_home / ".config/glib-2.0", settings, settings / "keyfile"});
    }
    // This file stays the test user's own and lies outside the home, so the daemon reads it
    // through the rights given to others below.
    std::ofstream(m_folder.path() / "bus.conf") << session_bus_configuration(m_bus_socket);
    for (fs::path const& path : owned) {
        if (m_user && ::chown(path.c_str(), m_user->uid, m_user->gid) != 0)
            return platform::Error{step, "chown " + path.string() + ": " + std::strerror(errno)};
    }
    fs::permissions(m_runtime_dir, fs::perms::owner_all);
    // The session's user may differ from the folder's owner. The execute right lets it pass
    // through to home, runtime and bus.conf by name, without letting it list the folder.
    fs::permissions(m_folder.path(), fs::perms::owner_all | fs::perms::others_exec);
    fs::permissions(m_folder.path() / "bus.conf",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);

    // The order is fixed: the connection needs the daemon, the scale check needs Mutter's services
    // on the bus, the cast needs the connection, and the first pointer event needs the stream's
    // path.
    if (auto started = start_programs(); !started)
        return started;
    if (auto connected = connect_bus(); !connected)
        return connected;
    if (auto checked = check_scale(); !checked)
        return checked;
    if (auto cast = start_screen_cast(); !cast)
        return cast;
    return prime_input();
}

// The remote desktop's devices join the seat with their first events: until then a client
// sees a seat without pointer or keyboard, and binds neither.
platform::Outcome MutterSession::prime_input() {
    if (auto moved = move_pointer(0, 0); !moved)
        return moved;
    // Shift by itself types nothing, so it wakes the keyboard without leaving a trace in a client.
    if (auto pressed = press_key(keysym_shift_left); !pressed)
        return pressed;
    // With pointer as 1 and keyboard as 2 this is 3. Only these bits are compared, so a seat that
    // also has touch, 7 in all, passes, while one with just a pointer is asked again.
    std::uint32_t const both = WL_SEAT_CAPABILITY_POINTER | WL_SEAT_CAPABILITY_KEYBOARD;
    auto const capabilities = poll_until(
        [&]() -> platform::Result<std::uint32_t> {
            auto found = seat_capabilities(wayland_socket());
            if (found && (*found & both) != both)
                return platform::Error{"giving Mutter's seat a pointer and a keyboard",
                                       "its capabilities are " + std::to_string(*found)};
            return found;
        },
        5s, 20ms);
    if (!capabilities)
        return capabilities.error();
    return {};
}

// The bus address must name the same socket as bus.conf, so both are made from m_bus_socket.
std::vector<std::string> MutterSession::session_environment() const {
    return {std::string("PATH=") + session_path, "HOME=" + m_home.string(),
            "XDG_RUNTIME_DIR=" + m_runtime_dir.string(), "LANG=C.UTF-8",
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + m_bus_socket.string()};
}

// Complete only after Mutter has been spawned, since the display's name is empty until then.
std::vector<std::string> MutterSession::client_environment() const {
    std::vector<std::string> environment = session_environment();
    environment.push_back("WAYLAND_DISPLAY=" + m_wayland_display);
    return environment;
}

// Just what is needed to find the Wayland socket. PATH, HOME and the bus address are left out,
// unlike in client_environment().
std::vector<std::string> MutterSession::program_environment() const {
    return {"XDG_RUNTIME_DIR=" + m_runtime_dir.string(), "WAYLAND_DISPLAY=" + m_wayland_display};
}

// The extra variables follow the session's own. A program started with merged output has its
// messages in standard_output(), which is where the errors below look for them.
platform::Result<ChildProcess> MutterSession::spawn_session_program(
    std::string const& program, std::vector<std::string> const& arguments,
    std::vector<std::string> const& extra, bool merge_output) const {
    std::vector<std::string> environment = session_environment();
    environment.insert(environment.end(), extra.begin(), extra.end());
    SpawnOptions options;
    options.run_as = m_user;
    options.merge_output = merge_output;
    return ChildProcess::spawn(program, arguments, environment, options);
}

platform::Outcome MutterSession::start_programs() {
    std::string const step = "starting Mutter's session";
    // The outputs stay apart here because any text on standard output is taken as the sign that
    // the daemon listens; a warning merged into it would end the wait too early.
    auto bus = spawn_session_program("dbus-daemon",
                                     {"--config-file=" + (m_folder.path() / "bus.conf").string(),
                                      "--nofork", "--print-address=1"},
                                     {}, false);
    if (!bus)
        return bus.error();
    m_bus = std::move(*bus);
    // It prints its address once it listens.
    if (!poll_until([&] { return !m_bus->standard_output().empty() || !m_bus->running(); }, 10s))
        return platform::Error{step, "the D-Bus daemon did not listen within 10 s"};
    // The wait also ends when the daemon does, so that a crash is reported at once instead of
    // after 10 s. This tells the two cases apart.
    if (!m_bus->running())
        return platform::Error{step, "the D-Bus daemon ended: " + m_bus->error_output()};

    auto pipewire = spawn_session_program("pipewire", {}, {}, true);
    if (!pipewire)
        return pipewire.error();
    m_pipewire = std::move(*pipewire);
    // WirePlumber gives up when PipeWire does not answer yet.
    bool const listening = poll_until(
        [&] { return fs::exists(m_runtime_dir / "pipewire-0") || !m_pipewire->running(); }, 10s,
        10ms);
    // Asked before the socket is looked at: a process that ended is reported with its own output
    // rather than as a timeout, even if its socket file was already there.
    if (!m_pipewire->running())
        return platform::Error{step, "PipeWire ended:\n" + m_pipewire->standard_output()};
    if (!listening)
        return platform::Error{step, "PipeWire did not listen within 10 s"};
    // Nothing waits for WirePlumber to be ready. That it still runs is checked while waiting for
    // Mutter, and its output is added to the error if no first frame comes.
    auto wireplumber = spawn_session_program("wireplumber", {}, {}, true);
    if (!wireplumber)
        return wireplumber.error();
    m_wireplumber = std::move(*wireplumber);

    // The size is in pixels, such as "1000x750" for 800 by 600 units at 1.25. The scale is not
    // part of it and reaches Mutter through monitors.xml.
    std::string const monitor =
        std::to_string(m_pixels.width) + "x" + std::to_string(m_pixels.height);
    // Settings from the session's home only: the defaults, whatever the machine's dconf holds.
    auto mutter = spawn_session_program("mutter",
                                        {"--headless", "--wayland", "--no-x11",
                                         std::string("--wayland-display=") + wayland_display_name,
                                         "--virtual-monitor", monitor},
                                        {std::string("MUTTER_DEBUG=") + debug_topics,
                                         "GSETTINGS_BACKEND=keyfile", "NO_AT_BRIDGE=1"},
                                        true);
    if (!mutter)
        return mutter.error();
    m_mutter = std::move(*mutter);
    m_wayland_display = wayland_display_name;

    bool const sockets = poll_until(
        [&] {
            return fs::exists(m_runtime_dir / wayland_display_name) || !m_mutter->running() ||
                   !m_pipewire->running() || !m_wireplumber->running();
        },
        10s, 20ms);
    // The wait succeeds on a process's end as well as on the socket, so its result means something
    // only after these three checks have passed.
    if (!m_mutter->running())
        return platform::Error{step, "Mutter ended:\n" + m_mutter->standard_output()};
    if (!m_pipewire->running())
        return platform::Error{step, "PipeWire ended:\n" + m_pipewire->standard_output()};
    if (!m_wireplumber->running())
        return platform::Error{step, "WirePlumber ended:\n" + m_wireplumber->standard_output()};
    if (!sockets)
        return platform::Error{step,
                               "no Wayland socket after 10 s:\n" + m_mutter->standard_output()};
    return {};
}

// Opens a connection of its own to the session's socket instead of using the process's shared bus,
// so the tests never touch the desktop they run on. It then waits for Mutter's services, as the
// Wayland socket alone does not show that they are there.
platform::Outcome MutterSession::connect_bus() {
    std::string const step = "connecting to Mutter's D-Bus session";
    GError* error = nullptr;
    std::string const address = "unix:path=" + m_bus_socket.string();
    // The message bus flag makes GDBus say Hello as it connects. Without that the daemon gives the
    // connection no name and accepts no other call from it.
    m_connection.reset(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
    if (!m_connection)
        return platform::Error{step, take_message(error)};
    // Mutter's services, once it owns their names.
    auto const owned = [&](char const* name) -> platform::Result<bool> {
        auto reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"));
        if (!reply)
            return reply.error();
        // GLib writes a gboolean, which is as wide as an int, so a C++ bool must not be passed in
        // its place.
        gboolean has_owner = FALSE;
        g_variant_get(reply->get(), "(b)", &has_owner);
        return has_owner != FALSE;
    };
    for (char const* name : {"org.gnome.Mutter.DisplayConfig", "org.gnome.Mutter.ScreenCast",
                             "org.gnome.Mutter.RemoteDesktop"}) {
        // A name without an owner is turned into an error, so the polling goes on and the message
        // is ready if time runs out. A failed call keeps its own error instead.
        auto const found = poll_until(
            [&]() -> platform::Result<bool> {
                auto has = owned(name);
                if (has && !*has)
                    return platform::Error{step, std::string(name) + " has no owner after 10 s"};
                return has;
            },
            10s, 20ms);
        if (!found)
            return found.error();
    }
    return {};
}

// Blocks until the reply or the timeout. Floating parameters, as g_variant_new returns them, are
// consumed by the call, so callers do not release them; null stands for no arguments. A null reply
// type accepts any reply, otherwise one of another type is an error.
platform::Result<Variant> MutterSession::call(char const* destination, std::string const& path,
                                              char const* interface, char const* method,
                                              GVariant* parameters,
                                              GVariantType const* reply) const {
    GError* error = nullptr;
    GVariant* const result = g_dbus_connection_call_sync(
        m_connection.get(), destination, path.c_str(), interface, method, parameters, reply,
        G_DBUS_CALL_FLAGS_NONE, dbus_timeout_ms, nullptr, &error);
    // GLib sets the error exactly when the result is null, and take_message frees it.
    if (result == nullptr)
        return platform::Error{std::string("calling ") + interface + "." + method,
                               take_message(error)};
    return Variant(result);
}

// Mutter can pass over a configuration or settle on another scale without any error, and then
// every conversion between units and pixels would be off. So the scale is read back from it.
platform::Outcome MutterSession::check_scale() {
    auto state = call("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                      "org.gnome.Mutter.DisplayConfig", "GetCurrentState", nullptr, nullptr);
    if (!state)
        return state.error();
    // (serial, monitors, logical monitors (x, y, scale, ...), properties)
    Variant const logical(g_variant_get_child_value(state->get(), 2));
    // Counted before the first one is fetched, because GLib does not allow a child index out of
    // range. Each child fetched is a new reference, hence the wrappers.
    if (g_variant_n_children(logical.get()) != 1)
        return platform::Error{"reading Mutter's monitors", "not one logical monitor"};
    Variant const first(g_variant_get_child_value(logical.get(), 0));
    Variant const scale(g_variant_get_child_value(first.get(), 2));
    double const given = g_variant_get_double(scale.get());
    // Leaves room for the digits lost in monitors.xml: 1.3333333 against 1.33333 passes, while
    // 1.25 in place of 1.3 is off by 0.05 and fails.
    if (std::abs(given - m_scale) > 0.001)
        return platform::Error{"setting the output's scale", "Mutter gave the monitor the scale " +
                                                                 std::to_string(given) + ", not " +
                                                                 std::to_string(m_scale)};
    return {};
}

// The remote desktop session comes first because the cast is tied to its id. The monitor is then
// recorded, the signal subscribed to, and only after that is the session started, which starts the
// cast as well.
platform::Outcome MutterSession::start_screen_cast() {
    std::string const step = "starting Mutter's screen cast";
    auto remote =
        call("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
             "org.gnome.Mutter.RemoteDesktop", "CreateSession", nullptr, G_VARIANT_TYPE("(o)"));
    if (!remote)
        return remote.error();
    // The "&o" format lends a pointer into the reply instead of copying, so it is valid only as
    // long as that reply. Each path is therefore copied to a string right away, and the variable
    // is used again for the next one.
    char const* path = nullptr;
    g_variant_get(remote->get(), "(&o)", &path);
    m_remote_desktop = path;
    auto id =
        call("org.gnome.Mutter.RemoteDesktop", m_remote_desktop, "org.freedesktop.DBus.Properties",
             "Get", g_variant_new("(ss)", "org.gnome.Mutter.RemoteDesktop.Session", "SessionId"),
             G_VARIANT_TYPE("(v)"));
    if (!id)
        return id.error();
    // Unpacking a "v" gives a new reference to the value inside, so it needs an owner of its own
    // besides the reply.
    GVariant* boxed = nullptr;
    g_variant_get(id->get(), "(v)", &boxed);
    Variant const session_id(boxed);

    // A screen cast of the remote desktop session, which the latter starts, so that absolute
    // pointer positions are points of its stream.
    GVariantBuilder properties;
    // The builder is used up when g_variant_new takes it for the "a{sv}" argument below, so it is
    // neither cleared nor used again. The same holds for the record options.
    g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&properties, "{sv}", "remote-desktop-session-id",
                          g_variant_new_string(g_variant_get_string(session_id.get(), nullptr)));
    auto cast = call("org.gnome.Mutter.ScreenCast", "/org/gnome/Mutter/ScreenCast",
                     "org.gnome.Mutter.ScreenCast", "CreateSession",
                     g_variant_new("(a{sv})", &properties), G_VARIANT_TYPE("(o)"));
    if (!cast)
        return cast.error();
    g_variant_get(cast->get(), "(&o)", &path);
    std::string const cast_session = path;
    GVariantBuilder record;
    g_variant_builder_init(&record, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&record, "{sv}", "cursor-mode", g_variant_new_uint32(0)); // hidden
    auto stream =
        call("org.gnome.Mutter.ScreenCast", cast_session, "org.gnome.Mutter.ScreenCast.Session",
             "RecordMonitor", g_variant_new("(sa{sv})", monitor_connector, &record),
             G_VARIANT_TYPE("(o)"));
    if (!stream)
        return stream.error();
    g_variant_get(stream->get(), "(&o)", &path);
    m_screen_cast_stream = path;

    // The stream's PipeWire node comes in a signal, delivered on a context of this session's.
    m_context.reset(g_main_context_new());
    std::optional<std::uint32_t> node;
    // GDBus delivers a signal on the context that was the thread's default at the time of
    // subscribing. It is therefore set just around the subscription, and the calls that follow are
    // not affected.
    g_main_context_push_thread_default(m_context.get());
    // Subscribed before Start is called, since the signal may come as soon as the session starts
    // and would otherwise be missed.
    guint const subscription = g_dbus_connection_signal_subscribe(
        m_connection.get(), nullptr, "org.gnome.Mutter.ScreenCast.Stream", "PipeWireStreamAdded",
        m_screen_cast_stream.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, char const*, char const*, char const*, char const*,
           GVariant* parameters, gpointer data) {
            std::uint32_t added = 0;
            g_variant_get(parameters, "(u)", &added);
            *static_cast<std::optional<std::uint32_t>*>(data) = added;
        },
        &node, nullptr);
    g_main_context_pop_thread_default(m_context.get());
    auto started = call("org.gnome.Mutter.RemoteDesktop", m_remote_desktop,
                        "org.gnome.Mutter.RemoteDesktop.Session", "Start", nullptr, nullptr);
    if (started) {
        poll_until(
            [&] {
                // Runs all that is ready without blocking, so the polling keeps its own time
                // limit. The callback fires in here, on this thread, so the node needs no lock.
                while (g_main_context_iteration(m_context.get(), FALSE)) {
                }
                return node.has_value();
            },
            10s, 10ms);
    }
    // Done before any of the returns below, because the subscription holds the address of the
    // local variable.
    g_dbus_connection_signal_unsubscribe(m_connection.get(), subscription);
    if (!started)
        return started.error();
    if (!node)
        return platform::Error{step, "no PipeWire stream within 10 s"};

    auto consumer = ScreenCastStream::connect((m_runtime_dir / "pipewire-0").string(), *node);
    if (!consumer)
        return consumer.error();
    m_stream = std::move(*consumer);
    // Mutter sends the screen as it is once the stream flows.
    if (auto first = m_stream->wait_for_frame(0, 10s); !first)
        return platform::Error{first.error().step, first.error().reason + "\nPipeWire:\n" +
                                                       m_pipewire->standard_output() +
                                                       "\nWirePlumber:\n" +
                                                       m_wireplumber->standard_output()};
    auto size = m_stream->frame_size();
    if (!size)
        return size.error();
    // Window rectangles and capture areas are counted in the monitor's pixels, so a stream of
    // another size would make captures show the wrong place.
    if (size->width != m_pixels.width || size->height != m_pixels.height)
        return platform::Error{step, "the stream's frames are " + std::to_string(size->width) +
                                         "x" + std::to_string(size->height) + " pixels"};
    return {};
}

// A fresh reading of the log at each call. A window that has been placed but not yet shown, or is
// hidden, is left out.
platform::Result<std::vector<CompositorWindow>> MutterSession::windows() const {
    LoggedWindows const logged = read_windows(log());
    std::vector<CompositorWindow> found;
    for (auto const& [id, window] : logged.windows) {
        if (!window.shown)
            continue;
        // Mutter tells neither the client's process nor its app id or title here; the frame
        // it places is the window's geometry, all of a surface that sets none, and with the
        // frame a client draws itself.
        CompositorWindow shown;
        // The n of Mutter's "Wn", and the number that close_window() expects.
        shown.id = id;
        shown.client = to_pixels(window.frame);
        shown.frame_included = true;
        found.push_back(shown);
    }
    return found;
}

// Without the logical layout the log is already in pixels. Otherwise the edges are scaled and the
// size is taken between them, so that neighbours still touch: at 1.5, x 1 and width 1 give edges 2
// and 3, so width 1, whereas scaling the width itself would give 2 and overlap the next window.
platform::PixelRect MutterSession::to_pixels(platform::PixelRect laid_out) const {
    if (!m_logical_layout)
        return laid_out;
    auto const pixel = [&](int units) { return static_cast<int>(std::lround(units * m_scale)); };
    return {pixel(laid_out.x), pixel(laid_out.y),
            pixel(laid_out.x + laid_out.width) - pixel(laid_out.x),
            pixel(laid_out.y + laid_out.height) - pixel(laid_out.y)};
}

// Mutter sends a frame a while after the screen changed (its repaint, then the stream's
// delivery): a look waits a moment for a frame newer than itself, so that what changed just
// before it shows, and takes the newest frame either way, since a screen that stays as it is
// sends none.
platform::Result<RgbImage> MutterSession::capture(platform::PixelRect area) const {
    // The wait grows with the scale: 250 ms at 1, 312 ms at 1.25 after the fraction is cut off,
    // 500 ms at 2.
    auto const settling = std::chrono::milliseconds(static_cast<int>(250 * m_scale));
    // The count is taken now, so only a frame that arrives after this moment ends the wait early.
    static_cast<void>(m_stream->wait_for_frame(m_stream->frames(), settling));
    return m_stream->capture(area);
}

// The way all input takes. The call returns after Mutter has answered, so events sent one after
// another arrive in that order, though their effect on a client may come later.
platform::Outcome MutterSession::notify(char const* method, GVariant* parameters) {
    auto done = call("org.gnome.Mutter.RemoteDesktop", m_remote_desktop,
                     "org.gnome.Mutter.RemoteDesktop.Session", method, parameters, nullptr);
    if (!done)
        return done.error();
    return {};
}

// The stream's points are the monitor's pixels.
platform::Outcome MutterSession::move_pointer(double x, double y) {
    // Callers give units, and the scale applies with either layout: 100 units at 1.25 become point
    // 125 of the stream.
    return notify("NotifyPointerMotionAbsolute",
                  g_variant_new("(sdd)", m_screen_cast_stream.c_str(), x * m_scale, y * m_scale));
}

// Sends a single event with a Linux input code such as BTN_LEFT, so the caller has to send the
// release itself.
platform::Outcome MutterSession::button(std::uint32_t code, bool pressed) {
    return notify("NotifyPointerButton",
                  g_variant_new("(ib)", static_cast<gint32>(code), pressed ? TRUE : FALSE));
}

// Mutter takes steps down or right as positive on axis 0 (vertical) or 1, and refuses none.
platform::Outcome MutterSession::scroll(std::uint32_t axis, int steps) {
    if (axis > 1)
        return platform::Error{"scrolling", "no axis " + std::to_string(axis)};
    // The axis is checked before this, so a wrong one is an error even with no steps to take.
    if (steps == 0)
        return {};
    return notify("NotifyPointerAxisDiscrete", g_variant_new("(ui)", axis, steps));
}

platform::Outcome MutterSession::key(std::uint32_t keysym, bool pressed) {
    return notify("NotifyKeyboardKeysym", g_variant_new("(ub)", keysym, pressed ? TRUE : FALSE));
}

// The keysym is narrowed to the 32 bits that the call carries. The release is sent only if the
// press went through.
platform::Outcome MutterSession::press_key(unsigned long keysym) {
    if (auto pressed = key(static_cast<std::uint32_t>(keysym), true); !pressed)
        return pressed;
    return key(static_cast<std::uint32_t>(keysym), false);
}

// Alt+F4, Mutter's own binding for closing the focused window. A window without the focus gets
// it first from a click with Super held, which Mutter keeps for itself (the start of a move).
platform::Outcome MutterSession::close_window(long window) {
    std::string const step = "closing window W" + std::to_string(window);
    LoggedWindows const logged = read_windows(log());
    auto const found = logged.windows.find(window);
    if (found == logged.windows.end() || !found->second.shown)
        return platform::Error{step, "Mutter shows no such window"};
    // Having no focused window compares as unequal too, so the click is also made when nothing has
    // the focus.
    if (logged.focused != window) {
        // The middle is found in pixels and divided by the scale, because move_pointer multiplies
        // by it again. At scale 2, a frame at 100,100 of 400 by 200 pixels has its middle at
        // 300,200, which is passed as 150,100.
        platform::PixelRect const frame = to_pixels(found->second.frame);
        for (auto const& action : std::initializer_list<std::function<platform::Outcome()>>{
                 [&] { return key(keysym_super_left, true); },
                 [&] {
                     return move_pointer((frame.x + frame.width / 2.0) / m_scale,
                                         (frame.y + frame.height / 2.0) / m_scale);
                 },
                 [&] { return button(BTN_LEFT, true); }, [&] { return button(BTN_LEFT, false); },
                 [&] { return key(keysym_super_left, false); }}) {
            if (auto done = action(); !done)
                return done;
        }
        // The click takes effect some time after its call returns, so the log is read until it
        // names this window. Alt+F4 closes whichever window has the focus, so sending it
        // unconfirmed could close another one.
        bool const focused =
            poll_until([&] { return read_windows(log()).focused == window; }, 5s, 10ms);
        if (!focused)
            return platform::Error{step, "it did not take the focus"};
    }
    // Alt is held around the whole stroke of F4. Success means that the keys were sent, not that
    // the window is gone: the client may take its time, so a caller has to watch windows() for
    // that.
    std::initializer_list<std::pair<std::uint32_t, bool>> const alt_f4{
        {keysym_alt_left, true}, {keysym_f4, true}, {keysym_f4, false}, {keysym_alt_left, false}};
    for (auto const& [keysym, pressed] : alt_f4) {
        if (auto done = key(keysym, pressed); !done)
            return done;
    }
    return {};
}

} // namespace

platform::Result<std::unique_ptr<CompositorSession>> start_mutter(CompositorSetup setup) {
    return MutterSession::start(setup);
}

std::optional<std::string> mutter_missing() {
    // Reports the first program missing in the list's order. prepare() asks the same question, so
    // a test can call this beforehand to skip with the reason, but need not.
    for (char const* program : session_programs) {
        if (!is_executable_on(session_path, program))
            return std::string(program) + " is not installed";
    }
    return std::nullopt;
}

} // namespace kit
