/*
 * Runs a headless KWin beside a D-Bus daemon of its own and drives it for the tests. prepare()
 * lays out the folders, then starts the bus, KWin with the input child, and the D-Bus connection.
 * Scripts loaded into KWin report windows as JSON over that bus; dispatch() lets the reports reach
 * on_report(), which keeps the map that windows() and close_window() read. Pointer and keys go
 * through a forked child that speaks Wayland, and capture() reads the picture from a pipe that
 * KWin fills.
 */
#include "kit/kwin_session.h"

#include "fake-input-client-protocol.h"
#include "kit/cursor_theme.h"
#include "kit/poll_until.h"
#include "kit/shared_copy.h"
#include "kit/temp_dir.h"

#include <X11/keysym.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <grp.h>
#include <linux/input-event-codes.h>
#include <map>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <pwd.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <wayland-client.h>

namespace kit {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

constexpr char const* kwin_program = "kwin_wayland";
constexpr char const* bus_program = "dbus-daemon";
constexpr char const* socket_name = "wayland-kwin";
// The object the kit exports on the session's bus, which the scripts report to.
constexpr char const* report_path = "/org/slideshow/KWinSession";
constexpr char const* report_interface = "org.slideshow.KWinSession";
// The interface name must equal report_interface, which the scripts call. GDBus matches incoming
// calls against this XML, so changing one of the two alone would leave the reports undelivered.
constexpr char const* report_introspection =
    "<node><interface name='org.slideshow.KWinSession'>"
    "<method name='Report'><arg type='s' name='report' direction='in'/></method>"
    "</interface></node>";
// Limits D-Bus calls, the input child's answers, a whole capture and the wait for a close script.
// Several error messages spell out "10 s" and have to change with it.
constexpr auto call_timeout = 10s;

// A program's file in the PATH of this process, or nothing.
std::optional<fs::path> find_program(std::string const& name) {
    char const* const path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        std::error_code error;
        // An empty entry in PATH stands for the current folder, as a shell reads it.
        fs::path const candidate = fs::path(folder.empty() ? "." : folder) / name;
        // The bit asked for is the one that lets others execute the file, since the session's
        // programs may run as another user than this process. A file that does not exist fails the
        // first test without an exception.
        if (fs::is_regular_file(candidate, error) && (fs::status(candidate, error).permissions() &
                                                      fs::perms::others_exec) != fs::perms::none)
            return candidate;
    }
    return std::nullopt;
}

// A stream writes 1.5 as "1.5" and 2 as "2", where std::to_string would give "1.500000". It keeps
// six significant digits.
std::string number_text(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// GLib's objects, each released with its own call.
struct GObjectRelease {
    void operator()(void* object) const { g_object_unref(object); }
};
struct VariantRelease {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
struct ErrorRelease {
    void operator()(GError* error) const { g_error_free(error); }
};
struct ContextRelease {
    void operator()(GMainContext* context) const { g_main_context_unref(context); }
};
struct NodeInfoRelease {
    void operator()(GDBusNodeInfo* info) const { g_dbus_node_info_unref(info); }
};
using ConnectionPtr = std::unique_ptr<GDBusConnection, GObjectRelease>;
using VariantPtr = std::unique_ptr<GVariant, VariantRelease>;
using ErrorPtr = std::unique_ptr<GError, ErrorRelease>;
using ContextPtr = std::unique_ptr<GMainContext, ContextRelease>;
using NodeInfoPtr = std::unique_ptr<GDBusNodeInfo, NodeInfoRelease>;

// GLib takes a type string itself for a GVariantType, so a cast is enough. The text is not checked
// here: it must be one well-formed type, such as "(a{sv})".
GVariantType const* variant_type(char const* text) {
    return reinterpret_cast<GVariantType const*>(text);
}

// Takes ownership of `error` and frees it once the message is copied into the result, so the
// caller must not free it again. A null error gives the reason "failed".
platform::Error gerror(std::string step, GError* error) {
    ErrorPtr const owned(error);
    return {std::move(step), error != nullptr ? error->message : "failed"};
}

// Makes `context` the thread's default while it lives: GDBus dispatches the replies and
// incoming calls it sets up then in that context.
class ThreadDefault {
public:
    // The context is borrowed and must outlive this object. Pushes and pops form a stack for each
    // thread, so these objects have to end in the reverse order of their making, on the thread
    // that made them.
    explicit ThreadDefault(GMainContext* context) : m_context(context) {
        g_main_context_push_thread_default(m_context);
    }
    // A copy would pop the context a second time.
    ThreadDefault(ThreadDefault const&) = delete;
    ThreadDefault& operator=(ThreadDefault const&) = delete;
    ~ThreadDefault() { g_main_context_pop_thread_default(m_context); }

private:
    GMainContext* m_context;
};

// The kwinrc, kdeglobals and kcminputrc of the session's home: Plasma's own window frame
// (Breeze, Debian's kwin-style-breeze: the Aurorae themes that kwin-wayland has need Plasma's
// QML modules, and without a frame KWin draws none), no animations (a window shows at once at
// its place), and the hidden cursor theme.
void write_configuration(fs::path const& config) {
    fs::create_directories(config);
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before anything is started that reads it.
    std::ofstream(config / "kwinrc") << "[org.kde.kdecoration2]\n"
                                        "library=org.kde.breeze\n";
    std::ofstream(config / "kdeglobals") << "[KDE]\nAnimationDurationFactor=0\n";
    std::ofstream(config / "kcminputrc") << "[Mouse]\ncursorTheme=" << hidden_cursor_theme << "\n";
}

// A session bus that every user may connect to, so that this process, as root, talks to a
// KWin that runs as another user. It starts no services.
// The window list of KWin 6 and of KWin 5, whose API named windows clients.
constexpr char const* script_prelude = R"(
var receiver = "@RECEIVER@";
function report(message) {
    callDBus(receiver, "@PATH@", "@INTERFACE@", "Report", JSON.stringify(message));
}
function allWindows() {
    return workspace.windowList ? workspace.windowList() : workspace.clientList();
}
)";

// Reports each window of a client: on its arrival (mapped and placed), on each change of its
// frame, contents or caption, and on its removal. The client area is KWin 6's clientGeometry;
// KWin 5 has none for scripts, and its bufferGeometry is that area for a client that draws no
// frame or shadow of its own.
constexpr char const* watch_script = R"(
function describe(event, window) {
    var area = window.clientGeometry !== undefined ? window.clientGeometry
                                                   : window.bufferGeometry;
    return {event: event, id: String(window.internalId), pid: window.pid,
            appId: String(window.desktopFileName || window.resourceClass || ""),
            caption: String(window.caption),
            x: area.x, y: area.y, width: area.width, height: area.height};
}
function watch(window) {
    if (!window.normalWindow && !window.dialog)
        return;
    var changed = function () { report(describe("changed", window)); };
    var signals = [window.frameGeometryChanged, window.bufferGeometryChanged,
                   window.clientGeometryChanged, window.captionChanged];
    for (var i = 0; i < signals.length; ++i) {
        if (signals[i])
            signals[i].connect(changed);
    }
    report(describe("added", window));
}
(workspace.windowAdded || workspace.clientAdded).connect(watch);
(workspace.windowRemoved || workspace.clientRemoved).connect(function (window) {
    report({event: "removed", id: String(window.internalId)});
});
var present = allWindows();
for (var i = 0; i < present.length; ++i)
    watch(present[i]);
report({event: "ready"});
)";

// What the user's close button does: KWin sends the client xdg_toplevel.close.
constexpr char const* close_script = R"(
var found = false;
var present = allWindows();
for (var i = 0; i < present.length; ++i) {
    if (String(present[i].internalId) === "@WINDOW@") {
        present[i].closeWindow();
        found = true;
    }
}
report({event: "closed", id: "@WINDOW@", found: found});
)";

// The search goes on after the inserted text, so a `to` that contains `from` is not replaced again
// and the loop ends. `from` must not be empty.
void replace_all(std::string& text, std::string const& from, std::string const& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The Linux key codes of the X keysyms the tests type.
std::optional<std::uint32_t> key_code(unsigned long keysym) {
    // Key codes name places on a keyboard, not letters: KEY_Q types a q on a layout such as the US
    // one. A keysym without a case here makes press_key() fail, so a new key needs its own line.
    switch (keysym) {
    case XK_Escape:
        return KEY_ESC;
    case XK_space:
        return KEY_SPACE;
    case XK_Return:
        return KEY_ENTER;
    case XK_q:
        return KEY_Q;
    case XK_F1:
        return KEY_F1;
    default:
        return std::nullopt;
    }
}

// The tests' input: a client of KWin's org_kde_kwin_fake_input, in a child of this process
// that runs as the session's user. KWin offers that protocol only to a client whose
// executable it can read from /proc, which it cannot for a process of root.
class FakeInput {
public:
    // Selects how the child reads the other fields of a Command; see there.
    enum class Op : std::int32_t { motion, button, axis, key };

    static platform::Result<std::unique_ptr<FakeInput>> start(fs::path const& socket,
                                                              std::optional<Credentials> user) {
        std::string const step = "connecting KWin's fake input";
        int ends[2];
        // A SEQPACKET socket keeps message boundaries, so one send is one recv and comparing the
        // length is enough to know that a whole Command or Reply came. A closed other end reads as
        // zero bytes.
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
            return platform::Error{step, std::string("socketpair: ") + std::strerror(errno)};
        UniqueFd ours{ends[0]};
        UniqueFd theirs{ends[1]};
        std::string const path = socket.string();
        pid_t const pid = ::fork();
        if (pid < 0)
            return platform::Error{step, std::string("fork: ") + std::strerror(errno)};
        // The child keeps its own end as descriptor 3 and closes all above it, the parent's end
        // among them. If it kept a copy of that end, the channel would stay open after the parent
        // closed its own, and the child would wait for commands without end.
        if (pid == 0) {
            ::dup2(theirs.get(), 3);
            ::close_range(4, ~0U, 0);
            // Does not return: the child leaves through _exit, so it runs none of the destructors
            // or exit handlers it inherited from the test program.
            serve(3, path.c_str(), user);
        }
        std::unique_ptr<FakeInput> input(new FakeInput);
        // The process id and channel are stored before the first wait, so that an error return
        // below destroys `input`, which closes the channel and collects the child.
        input->m_pid = pid;
        input->m_channel = std::move(ours);
        // The parent's copy of the child's end has to go before receive(): otherwise a child that
        // died would not show as the end of the channel, and the wait would last its full time.
        theirs.reset();
        // The child's first message comes without a command. It holds the bound protocol version,
        // or the errno value of the step that failed.
        auto ready = input->receive(step);
        if (!ready)
            return ready.error();
        input->m_version = *ready;
        return input;
    }

    FakeInput(FakeInput const&) = delete;
    FakeInput& operator=(FakeInput const&) = delete;
    ~FakeInput() {
        m_channel.reset(); // the child ends when its channel closes
        // The child gets two seconds to leave by itself, then is killed; the second wait collects
        // the killed process so that it does not stay behind as a zombie.
        if (!reaped(2000ms)) {
            ::kill(m_pid, SIGKILL);
            reaped(2000ms);
        }
    }

    std::uint32_t version() const { return m_version; }

    // Sends one command and waits for its answer, so that a single command is under way at a time
    // and answers need no numbering. On success KWin has already handled the input.
    platform::Outcome send(Op op, std::uint32_t code, double x, double y, std::string const& step) {
        Command const command{op, code, x, y};
        // MSG_NOSIGNAL turns a write to a child that has ended into an error; without it SIGPIPE
        // would end the test program.
        if (::send(m_channel.get(), &command, sizeof command, MSG_NOSIGNAL) != sizeof command)
            return platform::Error{step, std::string("the input child: ") + std::strerror(errno)};
        auto answer = receive(step);
        if (!answer)
            return answer.error();
        return {};
    }

private:
    // Travels as raw bytes, which works because both ends are the same program after a fork and
    // agree on layout. Motion uses x and y; button and key use `code`, with x as 1 for pressed and
    // 0 for released; axis uses `code` for the axis and x for the distance.
    struct Command {
        Op op;
        std::uint32_t code;
        double x;
        double y;
    };
    // Its status (0 or an errno value) and the protocol's bound version.
    struct Reply {
        std::int32_t status;
        std::uint32_t version;
    };

    FakeInput() = default;

    // Polls with WNOHANG so that the wait can end at `timeout`. ECHILD counts as done too: then no
    // such child is left to collect.
    bool reaped(std::chrono::milliseconds timeout) {
        return poll_until(
            [&] {
                int status = 0;
                pid_t const done = ::waitpid(m_pid, &status, WNOHANG);
                return done == m_pid || (done < 0 && errno == ECHILD);
            },
            timeout, 10ms);
    }

    platform::Result<std::uint32_t> receive(std::string const& step) {
        pollfd ready{m_channel.get(), POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(call_timeout).count())) <=
            0)
            return platform::Error{step, "the input child gave no answer within 10 s"};
        Reply reply{};
        // A length other than a Reply's, zero included, means that the child has gone.
        if (::recv(m_channel.get(), &reply, sizeof reply, 0) != sizeof reply)
            return platform::Error{step, "the input child ended"};
        if (reply.status != 0)
            return platform::Error{step, std::strerror(reply.status)};
        return reply.version;
    }

    // The child: connects to KWin as the session's user, binds the fake input, then applies
    // each command and answers once KWin has handled it.
    [[noreturn]] static void serve(int channel, char const* socket,
                                   std::optional<Credentials> user) {
        // Returns false when the parent's end is closed, which the callers take as the sign to
        // stop.
        auto const answer = [&](int status, std::uint32_t version) {
            Reply const reply{status, version};
            return ::send(channel, &reply, sizeof reply, MSG_NOSIGNAL) == sizeof reply;
        };
        if (user) {
            // The order matters: groups first, then the group id, the user id last. After setuid
            // the process no longer has the right to change the others.
            if (::setgroups(0, nullptr) != 0 || ::setgid(user->gid) != 0 ||
                ::setuid(user->uid) != 0) {
                answer(errno, 0);
                ::_exit(1);
            }
            // A change of user makes a process undumpable, and its /proc entries root's.
            ::prctl(PR_SET_DUMPABLE, 1);
        }
        // The path is absolute, so libwayland uses it as it stands and does not need
        // XDG_RUNTIME_DIR, which this process may have set for another session.
        wl_display* const display = wl_display_connect(socket);
        if (display == nullptr) {
            // A failure must not be answered with status 0, which receive() takes for success, so
            // an unset errno is replaced.
            answer(errno != 0 ? errno : ECONNREFUSED, 0);
            ::_exit(1);
        }
        struct Found {
            org_kde_kwin_fake_input* input = nullptr;
            std::uint32_t version = 0;
        } found;
        wl_registry* const registry = wl_display_get_registry(display);
        // Static because libwayland keeps the pointer and not a copy. The callback binds the first
        // fake input announced and passes over any further one.
        static wl_registry_listener const listener{
            [](void* data, wl_registry* bound, std::uint32_t name, char const* interface,
               std::uint32_t version) {
                auto& into = *static_cast<Found*>(data);
                if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) != 0 ||
                    into.input != nullptr)
                    return;
                // Binds at most version 4, the first with a keyboard for has_keyboard(), and no
                // more than KWin offers: an offer of 2 is bound as 2, an offer of 5 as 4.
                into.version = std::min(version, 4U);
                into.input = static_cast<org_kde_kwin_fake_input*>(wl_registry_bind(
                    bound, name, &org_kde_kwin_fake_input_interface, into.version));
            },
            [](void*, wl_registry*, std::uint32_t) {}};
        wl_registry_add_listener(registry, &listener, &found);
        // When this roundtrip returns, the globals KWin had at the time have been announced, so an
        // input still null means that the protocol was not offered to this client.
        if (wl_display_roundtrip(display) < 0 || found.input == nullptr) {
            answer(found.input == nullptr ? ENOTSUP : EPIPE, 0);
            ::_exit(1);
        }
        org_kde_kwin_fake_input_authenticate(found.input, "slideshow tests",
                                             "the tests' pointer and keyboard");
        // The roundtrip makes sure that KWin has taken the authentication before the parent learns
        // that the child is ready and sends its first command.
        if (wl_display_roundtrip(display) < 0 || !answer(0, found.version))
            ::_exit(1);
        for (;;) {
            Command command{};
            // Blocks until a command comes. When the parent closes its end this gives 0, the loop
            // ends, and the child disconnects and exits.
            ssize_t const got = ::recv(channel, &command, sizeof command, 0);
            if (got != sizeof command)
                break;
            switch (command.op) {
            case Op::motion:
                org_kde_kwin_fake_input_pointer_motion_absolute(
                    found.input, wl_fixed_from_double(command.x), wl_fixed_from_double(command.y));
                break;
            case Op::button:
                org_kde_kwin_fake_input_button(found.input, command.code,
                                               static_cast<std::uint32_t>(command.x));
                break;
            case Op::axis:
                org_kde_kwin_fake_input_axis(found.input, command.code,
                                             wl_fixed_from_double(command.x));
                break;
            case Op::key:
                org_kde_kwin_fake_input_keyboard_key(found.input, command.code,
                                                     static_cast<std::uint32_t>(command.x));
                break;
            }
            // The roundtrip sends the request out of libwayland's buffer and waits until KWin has
            // handled it. Without it the request could stay in the buffer while the parent
            // believed it done.
            if (!answer(wl_display_roundtrip(display) < 0 ? EPIPE : 0, found.version))
                break;
        }
        wl_display_disconnect(display);
        ::_exit(0);
    }

    pid_t m_pid = -1;
    UniqueFd m_channel;
    std::uint32_t m_version = 0;
};

// The answer to an asynchronous call with descriptors, which outlives a caller that stops
// waiting: it is freed with the answer then.
struct PendingReply {
    GVariant* reply = nullptr;
    GError* error = nullptr;
    // Whichever of `done` and `abandoned` is set second frees the object. No lock is needed:
    // finish() runs inside dispatch(), on the same thread as the caller that abandons it.
    bool done = false;
    bool abandoned = false;

    PendingReply() = default;
    // A copy would release the same answer and error twice.
    PendingReply(PendingReply const&) = delete;
    PendingReply& operator=(PendingReply const&) = delete;
    // Releases what is still here. capture() takes the answer or the error out and leaves a null
    // pointer, so nothing is released twice.
    ~PendingReply() {
        if (reply != nullptr)
            g_variant_unref(reply);
        if (error != nullptr)
            g_error_free(error);
    }

    static void finish(GObject* source, GAsyncResult* result, gpointer data) {
        auto* const pending = static_cast<PendingReply*>(data);
        // Gives either an answer or, with a null result, an error. The answer's own descriptor
        // list is not asked for, because the picture comes through the pipe.
        pending->reply = g_dbus_connection_call_with_unix_fd_list_finish(
            reinterpret_cast<GDBusConnection*>(source), nullptr, result, &pending->error);
        pending->done = true;
        if (pending->abandoned)
            delete pending;
    }

    // What the caller's handle does: frees an answer that came, or leaves that to finish().
    struct Abandon {
        void operator()(PendingReply* pending) const {
            if (pending->done)
                delete pending;
            else
                pending->abandoned = true;
        }
    };
};

// A window as the script last reported it, in the output's units.
struct ReportedWindow {
    long id = 0;
    pid_t pid = 0;
    std::string app_id;
    std::string title;
    // Kept as fractions, because KWin's units need not fall on whole pixels at a fractional scale;
    // windows() does the rounding.
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// Owns the processes, folders and connection of one session. The D-Bus callbacks that change its
// maps run inside dispatch(), on the thread that calls it, so the maps have no lock and a session
// must be used from one thread.
class KWinSession final : public CompositorSession {
public:
    static platform::Result<std::unique_ptr<CompositorSession>> start(CompositorSetup setup) {
        // When prepare() fails, this pointer destroys a session that is partly started, so the
        // destructor must cope with members that were not set yet.
        std::unique_ptr<KWinSession> session(new KWinSession(setup));
        if (auto status = session->prepare(); !status)
            return status.error();
        return std::unique_ptr<CompositorSession>(std::move(session));
    }

    // GDBus holds this object's address as the data of the report callback, so it must stay where
    // it is.
    KWinSession(KWinSession const&) = delete;
    KWinSession& operator=(KWinSession const&) = delete;

    ~KWinSession() override {
        if (m_connection) {
            // The report object is taken off the bus first, so that no script's report is
            // delivered to a session that is being taken down.
            if (m_registration != 0)
                g_dbus_connection_unregister_object(m_connection.get(), m_registration);
            g_dbus_connection_close_sync(m_connection.get(), nullptr, nullptr);
            m_connection.reset();
            // Runs what is still queued in the context, such as the answer to an abandoned
            // capture, whose PendingReply is freed there.
            dispatch();
        }
        // The input child goes while KWin still runs, so that it disconnects from a live server.
        // KWin in turn stops before the bus that it is connected to.
        m_input.reset();
        if (m_kwin)
            m_kwin->stop(SIGTERM, 5000ms);
        if (m_bus)
            m_bus->stop(SIGTERM, 5000ms);
    }

    Compositor kind() const override { return Compositor::KWin; }
    std::string version() const override { return m_version; }
    std::optional<Credentials> const& user() const override { return m_user; }
    fs::path const& runtime_dir() const override { return m_runtime_dir; }
    std::string const& wayland_display() const override { return m_wayland_display; }

    std::vector<std::string> client_environment() const override {
        // The list is complete in itself and takes nothing from the test program's environment, so
        // settings of the desktop the tests run on do not reach the clients. start_kwin() begins
        // with this same list.
        std::vector<std::string> environment{"PATH=/usr/bin:/bin", "HOME=" + m_home.string(),
                                             "LANG=C.UTF-8",
                                             "DBUS_SESSION_BUS_ADDRESS=" + bus_address()};
        for (std::string& entry : program_environment())
            environment.push_back(std::move(entry));
        return environment;
    }

    std::vector<std::string> program_environment() const override {
        return {"XDG_RUNTIME_DIR=" + m_runtime_dir.string(), "WAYLAND_DISPLAY=" + m_wayland_display,
                "XCURSOR_PATH=" + m_icons.string(),
                std::string("XCURSOR_THEME=") + hidden_cursor_theme};
    }

    double scale() const override { return m_setup.scale; }
    platform::PixelSize output_pixels() const override {
        return {pixels(m_setup.units.width), pixels(m_setup.units.height)};
    }

    platform::Result<std::vector<CompositorWindow>> windows() const override {
        // Without this the reports that have arrived would stay queued, and the list would show
        // the windows as they were at an earlier call.
        dispatch();
        std::vector<CompositorWindow> listed;
        for (auto const& [internal_id, window] : m_windows) {
            // Both edges are rounded and subtracted, not the size rounded by itself, so that the
            // rectangle ends where the drawn window does. At scale 1.25 a window at x 10, 101
            // units wide, has edges at 12.5 and 138.75, which become 12 and 139: 127 pixels, where
            // the width alone would give 126.
            platform::PixelRect const client{pixels(window.x), pixels(window.y),
                                             pixels(window.x + window.width) - pixels(window.x),
                                             pixels(window.y + window.height) - pixels(window.y)};
            listed.push_back({window.id, window.pid, window.app_id, window.title, client});
        }
        // The map is ordered by KWin's internal ids; sorting by the session's own numbers gives
        // the order in which windows were first reported.
        std::ranges::sort(listed, {}, &CompositorWindow::id);
        return listed;
    }

    platform::Result<RgbImage> capture(platform::PixelRect area) const override;

    // KWin puts its pointer on whole units, rounding halves up: the middle of a pixel at scale
    // 1 would land on the next one. The pointer goes to the whole unit the point lies in.
    platform::Outcome move_pointer(double x, double y) override {
        // The middle of the first pixel at scale 1, (0.5, 0.5), is sent as (0, 0).
        return m_input->send(FakeInput::Op::motion, 0, std::floor(x), std::floor(y),
                             "moving KWin's fake pointer");
    }
    platform::Outcome button(std::uint32_t code, bool pressed) override {
        return m_input->send(FakeInput::Op::button, code, pressed ? 1 : 0, 0,
                             "pressing a button of KWin's fake pointer");
    }
    // One wheel step is 15 in the axis's own measure, as libinput gives a mouse's.
    platform::Outcome scroll(std::uint32_t axis, int steps) override {
        // Three steps send 45, and one step the other way sends -15.
        return m_input->send(FakeInput::Op::axis, axis, 15.0 * steps, 0,
                             "scrolling KWin's fake pointer");
    }
    // The version is the one the child bound, so this holds just when KWin offered the keyboard
    // request to it.
    bool has_keyboard() const override { return m_input->version() >= 4; }
    platform::Outcome press_key(unsigned long keysym) override {
        std::string const step = "typing on KWin's fake keyboard";
        if (!has_keyboard())
            return platform::Error{step, "KWin's fake input has no keyboard before version 4"};
        auto const code = key_code(keysym);
        if (!code)
            return platform::Error{step, "no key code for the keysym " + std::to_string(keysym)};
        // Press and release are separate commands. The release is sent after KWin has handled the
        // press, and not at all when the press failed.
        if (auto status = m_input->send(FakeInput::Op::key, *code, 1, 0, step); !status)
            return status;
        return m_input->send(FakeInput::Op::key, *code, 0, 0, step);
    }

    platform::Outcome close_window(long window) override;

    // Needs a started KWin, which a session returned by start() has.
    ChildProcess& process() override { return *m_kwin; }
    std::string log() const override { return m_kwin ? m_kwin->error_output() : std::string{}; }

private:
    explicit KWinSession(CompositorSetup setup) : m_setup(setup) {}

    // The output's pixel row or column that an edge at `units` starts: the first whose centre
    // lies on or after it, as KWin's GL rendering fills them (87.5 pixels starts at 87).
    int pixels(double units) const {
        // The centre of pixel n lies at n + 0.5, hence the half taken off before rounding up. An
        // edge at 87.6 pixels lies beyond the centre of pixel 87, so it gives ceil(87.1) = 88.
        return static_cast<int>(std::ceil(units * m_setup.scale - 0.5));
    }
    // The same path is written into the bus's configuration by prepare() and waited for by
    // start_bus(); the three must agree.
    std::string bus_address() const { return "unix:path=" + (m_runtime_dir / "bus").string(); }

    platform::Outcome prepare();
    platform::Outcome start_bus();
    platform::Outcome start_kwin();
    platform::Outcome connect_bus();
    platform::Outcome load_script(std::string const& name, std::string text);
    platform::Outcome unload_script(std::string const& name);
    platform::Result<VariantPtr> call(std::string const& step, char const* destination,
                                      char const* path, char const* interface, char const* method,
                                      GVariant* parameters, char const* reply_type) const;

    // Handles what the scripts reported so far.
    void dispatch() const {
        // FALSE makes each pass return at once when nothing is ready. The callbacks reach the
        // session through the pointer given to GDBus, so m_windows and m_closed can change here
        // even under a const method: hold no iterator into them across this call.
        while (g_main_context_iteration(m_context.get(), FALSE)) {
        }
    }
    void on_report(std::string const& text);

    // Declared before the processes and so destroyed after them, because they use files in this
    // folder.
    TempDir m_folder{"slideshow-kwin"};
    CompositorSetup m_setup;
    std::optional<Credentials> m_user;
    fs::path m_home;
    fs::path m_runtime_dir;
    fs::path m_icons;
    std::string m_wayland_display = socket_name;
    std::string m_version;
    // Held as long as the session, since KWin is run from this path, and declared before m_kwin so
    // that it goes after it.
    std::optional<SharedCopy> m_kwin_copy;
    std::optional<ChildProcess> m_bus;
    std::optional<ChildProcess> m_kwin;
    std::unique_ptr<FakeInput> m_input;
    // A context of the session's own, so that no other GLib loop in the process runs its
    // callbacks. It is declared before the connection, which uses it.
    ContextPtr m_context{g_main_context_new()};
    ConnectionPtr m_connection;
    // Zero means that nothing is registered; GDBus does not give out that number.
    unsigned m_registration = 0;
    int m_scripts = 0;
    // What the scripts reported, by KWin's internal id of each window.
    std::map<std::string, ReportedWindow> m_windows;
    // Numbers go up and are not given out again, so the number of a closed window does not come to
    // mean a later one.
    long m_next_id = 1;
    // Set by the watch script's "ready", which it sends after reporting the windows already
    // present.
    bool m_watching = false;
    // Answers of close scripts by internal id: an entry's presence says that the script ran, its
    // value whether it found the window.
    std::map<std::string, bool> m_closed;
};

platform::Outcome KWinSession::prepare() {
    std::string const step = "starting KWin";
    // Repeated here because start_kwin() can be called without start_compositor's check, and
    // because the lookup of the program further down relies on its having been found.
    if (auto missing = kwin_missing())
        return platform::Error{step, *missing};
    if (m_folder.path().empty())
        return platform::Error{step, "cannot make a temporary directory"};
    auto user = compositor_user();
    if (!user)
        return user.error();
    // Has to be set before the folders are handed over and the processes started, as both go by
    // it.
    m_user = *user;
    m_home = m_folder.path() / "home";
    m_runtime_dir = m_folder.path() / "runtime";
    m_icons = m_folder.path() / "icons";
    fs::create_directories(m_runtime_dir);
    write_configuration(m_home / ".config");
    write_hidden_cursor_theme(m_icons);
    std::ofstream(m_folder.path() / "bus.conf") << session_bus_configuration(m_runtime_dir / "bus");
    if (m_user) {
        // The walk yields what lies inside the home but not the home itself, which the loop after
        // it covers together with the runtime folder. The icons keep this process's user, as the
        // session just reads them.
        for (auto const& entry : fs::recursive_directory_iterator(m_home)) {
            if (::chown(entry.path().c_str(), m_user->uid, m_user->gid) != 0)
                return platform::Error{step, "chown " + entry.path().string() + ": " +
                                                 std::strerror(errno)};
        }
        for (fs::path const& owned : {m_home, m_runtime_dir}) {
            if (::chown(owned.c_str(), m_user->uid, m_user->gid) != 0)
                return platform::Error{step,
                                       "chown " + owned.string() + ": " + std::strerror(errno)};
        }
    }
    // The runtime folder is open to its owner alone, as the XDG base directory rules ask. Root
    // still gets in to reach the sockets.
    fs::permissions(m_runtime_dir, fs::perms::owner_all);
    // The session's user reads the bus's configuration, the scripts and the cursor theme.
    fs::permissions(m_folder.path(), fs::perms::owner_all | fs::perms::others_exec);

    // The packaged binary carries a file capability that a container's bounding set may lack,
    // which fails its exec; a plain copy runs.
    auto const installed = find_program(kwin_program);
    // The lookup cannot be empty here, because kwin_missing() has already found the same program.
    m_kwin_copy.emplace(*installed, "slideshow-kwin-binary");
    if (m_kwin_copy->path().empty())
        return platform::Error{step, "cannot copy " + installed->string()};
    auto version = run_command({m_kwin_copy->path().string(), "--version"});
    if (!version)
        return version.error();
    std::istringstream lines(version->output);
    // Other lines the program prints, such as warnings, are passed over. "kwin 5.27" becomes "KWin
    // 5.27": the first five characters are cut and the name put back in its usual spelling.
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("kwin "))
            m_version = "KWin " + line.substr(5);
    }
    if (m_version.empty())
        return platform::Error{step, "kwin_wayland --version: " + version->output};

    // The bus comes first because its address is in KWin's environment and KWin takes its service
    // names there. connect_bus() comes last because it waits for those names.
    if (auto status = start_bus(); !status)
        return status;
    if (auto status = start_kwin(); !status)
        return status;
    return connect_bus();
}

platform::Outcome KWinSession::start_bus() {
    SpawnOptions options;
    options.run_as = m_user;
    // --nofork keeps the daemon as this process's own child, so that running() and stop() deal
    // with the daemon itself and not with a parent that has already left.
    auto bus = ChildProcess::spawn(
        bus_program,
        {"--config-file=" + (m_folder.path() / "bus.conf").string(), "--nofork", "--nopidfile"},
        {"PATH=/usr/bin:/bin", "HOME=" + m_home.string()}, options);
    if (!bus)
        return bus.error();
    m_bus = std::move(*bus);
    fs::path const socket = m_runtime_dir / "bus";
    // The wait also ends when the daemon dies, so that a bad start fails at once and not after the
    // full time. That is why the state is asked again below before the wait counts as a success.
    bool const listening =
        poll_until([&] { return fs::is_socket(socket) || !m_bus->running(); }, 10s, 10ms);
    if (!listening || !m_bus->running())
        return platform::Error{"starting the session's D-Bus",
                               "no socket within 10 s: " + m_bus->error_output()};
    return {};
}

platform::Outcome KWinSession::start_kwin() {
    std::string const step = "starting KWin";
    std::vector<std::string> environment = client_environment();
    // This entry tells clients where to connect. KWin is the server of that socket and gets its
    // name through --socket.
    std::erase_if(environment,
                  [](std::string const& entry) { return entry.starts_with("WAYLAND_DISPLAY="); });
    // Its restricted protocols (fake input) for any client whose executable it can read, and
    // its screenshots for any caller.
    environment.insert(environment.end(), {"KWIN_WAYLAND_NO_PERMISSION_CHECKS=1",
                                           "KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1",
                                           "XDG_CACHE_HOME=" + (m_home / ".cache").string()});
    // Width and height are in units. With --scale the output has that many more pixels, as
    // output_pixels() reckons: 1280 x 800 at scale 1.5 is 1920 x 1200.
    std::vector<std::string> arguments{"--virtual",
                                       "--width",
                                       std::to_string(m_setup.units.width),
                                       "--height",
                                       std::to_string(m_setup.units.height),
                                       "--socket",
                                       m_wayland_display,
                                       "--no-lockscreen"};
    if (m_setup.scale != 1)
        arguments.insert(arguments.end(), {"--scale", number_text(m_setup.scale)});
    SpawnOptions options;
    options.run_as = m_user;
    auto kwin = ChildProcess::spawn(m_kwin_copy->path().string(), arguments, environment, options);
    if (!kwin)
        return kwin.error();
    m_kwin = std::move(*kwin);
    fs::path const socket = wayland_socket();
    // The socket's file shows that KWin has come far enough for a client to connect; its D-Bus
    // services may come later, and connect_bus() waits for those.
    bool const listening =
        poll_until([&] { return fs::is_socket(socket) || !m_kwin->running(); }, 30s, 20ms);
    if (!listening || !m_kwin->running())
        return platform::Error{step, "no Wayland socket within 30 s:\n" + log()};
    auto input = FakeInput::start(socket, m_user);
    // KWin's own output is added to the child's reason, because the cause often stands there.
    if (!input)
        return platform::Error{input.error().step, input.error().reason + "\n" + log()};
    m_input = std::move(*input);
    return {};
}

platform::Outcome KWinSession::connect_bus() {
    std::string const step = "connecting to KWin's D-Bus session";
    // Must be in force while the connection is made and the object registered: GDBus notes the
    // thread's default context then, and incoming reports would otherwise go to a context that
    // dispatch() does not run.
    ThreadDefault const in_context(m_context.get());
    GError* error = nullptr;
    // Opened by address because the usual shared session bus would be the one of the tests' own
    // desktop. The message bus flag makes GDBus greet the daemon and receive the unique name that
    // load_script() writes into the scripts.
    m_connection.reset(g_dbus_connection_new_for_address_sync(
        bus_address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
    if (!m_connection)
        return gerror(step, error);
    NodeInfoPtr const node(g_dbus_node_info_new_for_xml(report_introspection, &error));
    if (!node)
        return gerror(step, error);
    static GDBusInterfaceVTable const vtable{
        [](GDBusConnection*, gchar const*, gchar const*, gchar const*, gchar const*,
           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
            gchar const* report = nullptr;
            // "&s" lends the string from `parameters` without a copy, so it is valid during this
            // call and must not be freed. on_report() copies what it keeps.
            g_variant_get(parameters, "(&s)", &report);
            static_cast<KWinSession*>(data)->on_report(report);
            // The method returns nothing, but the invocation still has to be answered: that ends
            // the call for the script's side and releases the invocation.
            g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr,
        nullptr,
        {}};
    // Registration keeps its own reference to the interface's description, so `node` may go at the
    // end of this function.
    m_registration = g_dbus_connection_register_object(
        m_connection.get(), report_path, node->interfaces[0], &vtable, this, nullptr, &error);
    if (m_registration == 0)
        return gerror(step, error);

    // KWin's services: its scripting comes with its start, ScreenShot2 with its effects.
    auto const has_owner = [&](char const* name) {
        // A failed call counts as "no owner yet", so that the poll below tries again and does not
        // give up.
        auto owned =
            call(step, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                 "NameHasOwner", g_variant_new("(s)", name), "(b)");
        gboolean answer = FALSE;
        if (owned)
            g_variant_get(owned->get(), "(b)", &answer);
        return answer != FALSE;
    };
    bool const serving = poll_until(
        [&] {
            return (has_owner("org.kde.KWin") && has_owner("org.kde.KWin.ScreenShot2")) ||
                   !m_kwin->running();
        },
        30s, 50ms);
    // The names are asked for once more while the message is built, so that it says which of the
    // two services is absent.
    if (!serving || !m_kwin->running())
        return platform::Error{step, std::string("KWin's services did not come within 30 s (") +
                                         (has_owner("org.kde.KWin") ? "" : "no ") +
                                         "org.kde.KWin, " +
                                         (has_owner("org.kde.KWin.ScreenShot2") ? "" : "no ") +
                                         "org.kde.KWin.ScreenShot2):\n" + log()};

    std::string watch = watch_script;
    // Loaded after the report object is registered, since the script reports the windows present
    // as soon as it runs and those reports would otherwise find no receiver.
    if (auto status = load_script("slideshow-watch", std::move(watch)); !status)
        return status;
    // One sender's messages arrive in order, so once "ready" is here the reports of the windows
    // already present have been handled as well.
    bool const watching = poll_until(
        [&] {
            dispatch();
            return m_watching || !m_kwin->running();
        },
        10s, 10ms);
    if (!watching || !m_kwin->running())
        return platform::Error{"starting KWin's window script",
                               "it reported nothing within 10 s:\n" + log()};
    return {};
}

platform::Result<VariantPtr> KWinSession::call(std::string const& step, char const* destination,
                                               char const* path, char const* interface,
                                               char const* method, GVariant* parameters,
                                               char const* reply_type) const {
    GError* error = nullptr;
    // Consumes `parameters` when they are freshly made, as g_variant_new gives them. GDBus turns
    // an answer of another type than `reply_type` into an error, so callers can unpack without
    // checking. The wait does not run m_context: reports that come meanwhile stay queued for
    // dispatch().
    GVariant* const reply = g_dbus_connection_call_sync(
        m_connection.get(), destination, path, interface, method, parameters,
        variant_type(reply_type), G_DBUS_CALL_FLAGS_NONE,
        static_cast<int>(std::chrono::milliseconds(call_timeout).count()), nullptr, &error);
    if (reply == nullptr)
        return gerror(step + ": " + interface + "." + method, error);
    return VariantPtr(reply);
}

// Loads the script `text`, with the prelude that reports to this session, and runs it.
platform::Outcome KWinSession::load_script(std::string const& name, std::string text) {
    std::string const step = "loading the KWin script " + name;
    text = script_prelude + text;
    // The unique name leads the scripts' calls to this very connection, so the kit needs no
    // well-known name on the bus.
    replace_all(text, "@RECEIVER@", g_dbus_connection_get_unique_name(m_connection.get()));
    replace_all(text, "@PATH@", report_path);
    replace_all(text, "@INTERFACE@", report_interface);
    fs::path const file = m_folder.path() / (name + ".js");
    // Closed at the end of the statement, so that KWin finds the whole text when it opens the
    // file.
    std::ofstream(file) << text;
    std::error_code error;
    // KWin may run as another user than the one that wrote the file, so others need to read it.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read,
                    error);
    auto loaded = call(step, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "loadScript",
                       g_variant_new("(ss)", file.c_str(), name.c_str()), "(i)");
    if (!loaded)
        return loaded.error();
    std::int32_t id = -1;
    g_variant_get(loaded->get(), "(i)", &id);
    // KWin gives a negative number in place of an id when it does not load the script, though the
    // call itself succeeds; close_window() therefore gives each script a new name.
    if (id < 0)
        return platform::Error{step, "KWin refused it (a script of that name is loaded)"};
    // Runs every script loaded and not yet running: in KWin 5 and 6 alike, whose objects of a
    // single script lie at different paths.
    auto started =
        call(step, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "start", nullptr, "()");
    if (!started)
        return started.error();
    return {};
}

platform::Outcome KWinSession::unload_script(std::string const& name) {
    // Just a failed call is an error. The boolean in KWin's answer is not looked at.
    auto unloaded =
        call("unloading the KWin script " + name, "org.kde.KWin", "/Scripting",
             "org.kde.kwin.Scripting", "unloadScript", g_variant_new("(s)", name.c_str()), "(b)");
    if (!unloaded)
        return unloaded.error();
    return {};
}

void KWinSession::on_report(std::string const& text) {
    // Malformed text gives a discarded value in place of an exception, which must not pass through
    // the GLib code that called this function.
    json const report = json::parse(text, nullptr, false);
    if (report.is_discarded() || !report.contains("event"))
        return;
    std::string const event = report.at("event").get<std::string>();
    // Handled before the id is read, as this report has none.
    if (event == "ready") {
        m_watching = true;
        return;
    }
    std::string const internal_id = report.value("id", "");
    if (event == "closed") {
        m_closed[internal_id] = report.value("found", false);
    } else if (event == "removed") {
        m_windows.erase(internal_id);
    } else if (event == "added" || event == "changed") {
        // "added" and "changed" carry the same fields and are treated alike: whichever comes first
        // for an id makes the entry, and later ones overwrite all but the session's own number.
        auto [entry, added] = m_windows.try_emplace(internal_id);
        ReportedWindow& window = entry->second;
        if (added)
            window.id = m_next_id++;
        window.pid = report.value("pid", 0);
        window.app_id = report.value("appId", "");
        window.title = report.value("caption", "");
        window.x = report.value("x", 0.0);
        window.y = report.value("y", 0.0);
        window.width = report.value("width", 0.0);
        window.height = report.value("height", 0.0);
    }
}

platform::Outcome KWinSession::close_window(long window) {
    std::string const step = "closing the window " + std::to_string(window) + " in KWin";
    // Brings the map up to date, so that a window already gone is refused here without loading a
    // script.
    dispatch();
    auto const found = std::ranges::find_if(
        m_windows, [&](auto const& entry) { return entry.second.id == window; });
    if (found == m_windows.end())
        return platform::Error{step, "KWin has no such window"};
    // A copy, because the dispatch() calls below can erase the very entry that `found` points to
    // when the window goes.
    std::string const internal_id = found->first;
    std::string text = close_script;
    replace_all(text, "@WINDOW@", internal_id);
    // KWin refuses a name that is still loaded, so each close has its own: "slideshow-close-1",
    // then "slideshow-close-2".
    std::string const name = "slideshow-close-" + std::to_string(++m_scripts);
    // An answer left from an earlier attempt on the same window would end the wait below before
    // this script has run.
    m_closed.erase(internal_id);
    if (auto status = load_script(name, std::move(text)); !status)
        return status;
    // KWin reads a script's file in a thread of its own: it runs after the start returns.
    bool const ran = poll_until(
        [&] {
            dispatch();
            return m_closed.contains(internal_id);
        },
        call_timeout, 10ms);
    // Unloaded before the outcome is judged, so that a script that gave no answer in time does not
    // stay in KWin either.
    if (auto status = unload_script(name); !status)
        return status;
    if (!ran)
        return platform::Error{step, "the script reported nothing within 10 s"};
    // The entry exists here, since the wait succeeded. Success means that KWin was told to close
    // the window; it stays listed until its "removed" report comes, as the client may take its
    // time.
    if (!m_closed.at(internal_id))
        return platform::Error{step, "the script did not find it"};
    return {};
}

// ScreenShot2.CaptureWorkspace writes the whole output, in its own pixels, into a pipe while
// it answers; the pipe is read as the answer comes.
platform::Result<RgbImage> KWinSession::capture(platform::PixelRect area) const {
    std::string const step = "capturing KWin's output";
    int ends[2];
    // Non-blocking, so that an empty pipe returns control to the loop, which must also dispatch
    // the answer. The two have to go on together: an image of 1280 x 800 is 4096000 bytes, far
    // more than a pipe holds by default, so KWin could not finish writing if nobody read.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return platform::Error{step, std::string("pipe: ") + std::strerror(errno)};
    UniqueFd const reading{ends[0]};
    UniqueFd writing{ends[1]};

    // This handle does not simply delete: on an early return with the call still under way it
    // leaves the object to finish(), which GDBus will call with this pointer.
    std::unique_ptr<PendingReply, PendingReply::Abandon> const pending(new PendingReply);
    {
        // Needed just while the call is started, when GDBus notes the context in which finish() is
        // to run.
        ThreadDefault const in_context(m_context.get());
        std::unique_ptr<GUnixFDList, GObjectRelease> const descriptors(g_unix_fd_list_new());
        GError* error = nullptr;
        if (g_unix_fd_list_append(descriptors.get(), writing.get(), &error) < 0)
            return gerror(step, error);
        // The list holds a duplicate, so this copy can go. While this process kept a writing end
        // open, the read below could not come to the pipe's end.
        writing.reset();
        GVariantBuilder options;
        g_variant_builder_init(&options, variant_type("a{sv}"));
        g_variant_builder_add(&options, "{sv}", "native-resolution", g_variant_new_boolean(TRUE));
        g_variant_builder_add(&options, "{sv}", "include-cursor", g_variant_new_boolean(FALSE));
        // The "h" value 0 is an index into the descriptor list, not a descriptor: it means the
        // first entry, the pipe's writing end.
        g_dbus_connection_call_with_unix_fd_list(
            m_connection.get(), "org.kde.KWin", "/org/kde/KWin/ScreenShot2",
            "org.kde.KWin.ScreenShot2", "CaptureWorkspace", g_variant_new("(a{sv}h)", &options, 0),
            variant_type("(a{sv})"), G_DBUS_CALL_FLAGS_NONE,
            static_cast<int>(std::chrono::milliseconds(call_timeout).count()), descriptors.get(),
            nullptr, &PendingReply::finish, pending.get());
    }

    std::vector<std::uint8_t> data;
    // Set once the answer has been read, so it also tells the loop not to look at the answer
    // again.
    std::optional<std::size_t> expected;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t stride = 0;
    std::uint32_t format = 0;
    // One deadline for the answer and the data together, fixed at the start, so that slow pieces
    // do not each extend it.
    auto const deadline = Clock::now() + call_timeout;
    for (;;) {
        dispatch();
        if (pending->done && !expected) {
            // The error is taken out of `pending`, because gerror() frees it and the destructor
            // must not do so again.
            if (pending->reply == nullptr)
                return gerror(step, std::exchange(pending->error, nullptr));
            VariantPtr const reply(std::exchange(pending->reply, nullptr));
            VariantPtr const results(g_variant_get_child_value(reply.get(), 0));
            if (!g_variant_lookup(results.get(), "width", "u", &width) ||
                !g_variant_lookup(results.get(), "height", "u", &height) ||
                !g_variant_lookup(results.get(), "stride", "u", &stride) ||
                !g_variant_lookup(results.get(), "format", "u", &format))
                return platform::Error{step, "an answer without the image's size and format"};
            // Reckoned in size_t, so that the product is not cut to 32 bits. A stride of 5120 and
            // 800 rows give 4096000 bytes.
            expected = std::size_t{stride} * height;
        }
        // Enough bytes end the loop without waiting for KWin to close its end.
        if (expected && data.size() >= *expected)
            break;
        std::uint8_t buffer[65536];
        ssize_t const got = ::read(reading.get(), buffer, sizeof buffer);
        if (got > 0) {
            data.insert(data.end(), buffer, buffer + got);
            // Reads on at once while there is data, without the pause below; this path does not
            // look at the deadline.
            continue;
        }
        // An end of the pipe before the answer is no failure yet: the loop goes on until the
        // answer says how much was due. With the answer here, the size check below reports what is
        // short.
        if (got == 0 && expected)
            break;
        if (got < 0 && errno != EAGAIN && errno != EINTR)
            return platform::Error{step, std::string("reading the pipe: ") + std::strerror(errno)};
        if (Clock::now() >= deadline)
            return platform::Error{step, "no complete image within 10 s"};
        // Waits at most 2 ms for data, so that the answer is dispatched soon even while the pipe
        // stays silent.
        pollfd readable{reading.get(), POLLIN, 0};
        ::poll(&readable, 1, 2);
    }
    // QImage's RGB32, ARGB32 and premultiplied ARGB32: 32-bit 0xAARRGGBB words.
    if (format < 4 || format > 6)
        return platform::Error{step, "an image of QImage format " + std::to_string(format)};
    // A stride above width * 4 is accepted and means padding at the end of each row; a smaller one
    // would make rows overlap.
    if (data.size() < *expected || stride < width * 4)
        return platform::Error{step, "the pipe held " + std::to_string(data.size()) +
                                         " bytes for " + std::to_string(width) + "x" +
                                         std::to_string(height)};
    RgbImage image(static_cast<int>(width), static_cast<int>(height));
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint32_t word = 0;
            // Rows start at multiples of the stride, not of the width. The copy avoids reading a
            // 32-bit word through a byte pointer, and gives it in the machine's own byte order,
            // which is how QImage stores it.
            std::memcpy(&word, data.data() + std::size_t{y} * stride + std::size_t{x} * 4, 4);
            // Format 4 has no alpha, so its top byte is ignored and the pixel counts as opaque.
            std::uint32_t const alpha = format == 4 ? 255 : word >> 24;
            auto const channel = [&](int shift) {
                std::uint32_t const value = (word >> shift) & 0xff;
                // Just format 6 has its colours multiplied by alpha, and an opaque pixel is the
                // same either way.
                if (format != 6 || alpha == 255)
                    return static_cast<std::uint8_t>(value);
                // Nothing can be recovered from a fully transparent pixel, and the division below
                // needs an alpha other than zero.
                if (alpha == 0)
                    return std::uint8_t{0};
                // Undoes the multiplication, rounding to the nearest: a value of 64 at alpha 128
                // gives (16320 + 64) / 128 = 128. The limit catches a value above its alpha, which
                // would come out beyond 255.
                return static_cast<std::uint8_t>(std::min(255U, (value * 255 + alpha / 2) / alpha));
            };
            std::uint8_t* const pixel = image.at(static_cast<int>(x), static_cast<int>(y));
            pixel[0] = channel(16);
            pixel[1] = channel(8);
            pixel[2] = channel(0);
        }
    }
    // An area that sticks out is refused and not cut, so a caller gets exactly the size it asked
    // for. On an output 1280 wide, an area at x 1200 that is 100 wide fails.
    if (platform::intersect(area, {0, 0, image.width, image.height}) != area)
        return platform::Error{step, "the output is " + std::to_string(width) + "x" +
                                         std::to_string(height) + " pixels"};
    return crop(image, area);
}

} // namespace

platform::Result<std::unique_ptr<CompositorSession>> start_kwin(CompositorSetup setup) {
    return KWinSession::start(setup);
}

// Whether a KWin of version 6 or later is installed: its library, libkwin.so.6 and on.
bool kwin_6_or_later() {
    for (char const* folder :
         {"/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib64", "/usr/lib"}) {
        std::error_code error;
        // A folder that does not exist sets `error` and gives an empty loop, so the next one is
        // tried.
        for (fs::directory_entry const& entry : fs::directory_iterator(folder, error)) {
            std::string const name = entry.path().filename().string();
            int major = 0;
            // The number is read and compared as a number, so that 10 counts as later than 6. A
            // name such as "libkwin.so.5.27" gives 5, as reading stops at the next dot.
            if (name.starts_with("libkwin.so.") &&
                std::sscanf(name.c_str(), "libkwin.so.%d", &major) == 1 && major >= 6)
                return true;
        }
    }
    return false;
}

// Whether the machine has a GPU's render node, which KWin 6 needs to composite with OpenGL.
bool has_render_node() {
    std::error_code error;
    // Without /dev/dri the loop is empty and the answer is no. Entries such as "card0" do not
    // count, just names that begin with "renderD".
    for (fs::directory_entry const& entry : fs::directory_iterator("/dev/dri", error)) {
        if (entry.path().filename().string().starts_with("renderD"))
            return true;
    }
    return false;
}

std::optional<std::string> kwin_missing() {
    // The first obstacle found is the one reported, with the package that would remove it.
    if (!find_program(kwin_program))
        return "kwin_wayland is not installed (Debian's kwin-wayland)";
    if (!find_program(bus_program))
        return "dbus-daemon is not installed (Debian's dbus-daemon)";
    // The kit reads KWin's screen through its screenshot service, which KWin 6 offers only
    // when it composites with OpenGL; a headless KWin 6 does so only on a render node, and
    // without one it paints with QPainter and the service never comes. KWin 5.27 offers it
    // with software OpenGL.
    if (kwin_6_or_later() && !has_render_node())
        return "KWin 6 offers its screenshots (org.kde.KWin.ScreenShot2) only when it "
               "composites with OpenGL, which a headless KWin 6 does only on a GPU's render "
               "node (/dev/dri/renderD*): this machine has none";
    return std::nullopt;
}

} // namespace kit
