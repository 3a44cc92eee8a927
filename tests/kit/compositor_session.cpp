/*
 * Gathers what the compositor sessions have in common: choosing a compositor, checking that it can
 * run, starting it, and running client programs in it. start_compositor asks compositor_missing
 * first, then either sets up sway itself or passes the setup on to start_mutter or start_kwin, and
 * the caller gets a CompositorSession in each case. spawn() builds on what the derived session
 * supplies, client_environment() and user(). The strings of compositor_name serve both messages
 * and compositor_under_test, so a changed spelling changes which values of the environment
 * variable are accepted.
 */
#include "kit/compositor_session.h"

#include "kit/kwin_session.h"
#include "kit/mutter_session.h"
#include "kit/sway_session.h"
#include "kit/virtual_pointer.h"

#include <cmath>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace kit {

char const* compositor_name(Compositor compositor) {
    switch (compositor) {
    case Compositor::Sway:
        return "sway";
    case Compositor::Mutter:
        return "Mutter";
    case Compositor::KWin:
        return "KWin";
    }
    return "?";
}

// With an empty application id the title must be empty too: a window that has a title but no id is
// not counted.
bool is_slideshow(CompositorWindow const& window) {
    return window.app_id == SLIDESHOW_APP_ID || (window.app_id.empty() && window.title.empty());
}

platform::PixelRect client_of(CompositorWindow const& window, platform::PixelSize size) {
    if (!window.frame_included)
        return window.client;
    // A client rectangle of {100, 50, 1280, 837} and a size of 1280 x 800 give {100, 87, 1280,
    // 800}: the 37 rows left over at the top are the frame's.
    return {window.client.x, window.client.y + window.client.height - size.height, size.width,
            size.height};
}

uid_t CompositorSession::uid() const {
    return user() ? user()->uid : ::getuid();
}

platform::Result<ChildProcess> CompositorSession::spawn(std::string const& program,
                                                        std::vector<std::string> const& arguments,
                                                        std::vector<std::string> const& extra,
                                                        SpawnOptions options) const {
    std::vector<std::string> environment = client_environment();
    for (std::string const& entry : extra) {
        // An entry of `extra` replaces the one of the same name: of two, a program's getenv
        // would read the first.
        if (auto const equals = entry.find('='); equals != std::string::npos) {
            // The name keeps its equals sign, so that "HOME=" does not also remove an entry such
            // as "HOMEPAGE=x".
            std::string const name = entry.substr(0, equals + 1);
            std::erase_if(environment,
                          [&](std::string const& given) { return given.starts_with(name); });
        }
        // An entry without an equals sign is added as it is. Entries of `extra` that share a name
        // replace one another as well, so the last one stays.
        environment.push_back(entry);
    }
    // The session's user wins over a run_as that the caller put into `options`.
    options.run_as = user();
    return ChildProcess::spawn(program, arguments, environment, options);
}

platform::Result<std::string> CompositorSession::offered_globals() const {
    return kit::offered_globals(wayland_socket());
}

platform::Result<std::optional<Credentials>> compositor_user() {
    // An empty optional is a success here and means that no change of user is needed; an Error
    // means that root has no user to change to.
    if (::geteuid() != 0)
        return std::optional<Credentials>{};
    passwd const* nobody = ::getpwnam("nobody");
    if (nobody == nullptr)
        return platform::Error{"choosing the compositor's user", "this system has no user nobody"};
    // The two numbers are copied out at once, because getpwnam's record lies in static storage
    // that a later call may overwrite.
    return std::optional<Credentials>{Credentials{nobody->pw_uid, nobody->pw_gid}};
}

// The path goes into the XML unescaped, so it must hold no character that is special there or in a
// D-Bus address.
std::string session_bus_configuration(std::filesystem::path const& socket) {
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:path=" +
           socket.string() +
           "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow user=\"*\"/>\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
}

platform::Result<std::unique_ptr<CompositorSession>> start_compositor(Compositor compositor,
                                                                      CompositorSetup setup) {
    if (auto const missing = compositor_missing(compositor))
        return platform::Error{std::string("starting ") + compositor_name(compositor), *missing};
    switch (compositor) {
    case Compositor::Sway: {
        SwaySetup sway;
        sway.scale = setup.scale;
        // Sway is given pixels where the setup has units: 1280 x 800 units at scale 1.5 become
        // 1920 x 1200. Rounding keeps a product that falls just short of a whole number from
        // losing a pixel.
        sway.resolution = {static_cast<int>(std::lround(setup.units.width * setup.scale)),
                           static_cast<int>(std::lround(setup.units.height * setup.scale))};
        auto session = SwaySession::start(sway);
        if (!session)
            return session.error();
        if (auto plugged = (*session)->plug_in_pointer(); !plugged)
            return plugged.error();
        return std::unique_ptr<CompositorSession>(std::move(*session));
    }
    case Compositor::Mutter:
        return start_mutter(setup);
    case Compositor::KWin:
        return start_kwin(setup);
    }
    return platform::Error{std::string("starting ") + compositor_name(compositor),
                           "no such compositor"};
}

std::optional<std::string> compositor_missing(Compositor compositor) {
    auto const installed = [](char const* program) {
        // PATH plays no part in this search, just these two folders in this order.
        for (char const* folder : {"/usr/bin/", "/usr/local/bin/"}) {
            if (::access((std::string(folder) + program).c_str(), X_OK) == 0)
                return true;
        }
        return false;
    };
    switch (compositor) {
    case Compositor::Sway:
        for (char const* program : {"sway", "swaymsg", "grim"}) {
            if (!installed(program))
                return std::string(program) + " is not installed";
        }
        return std::nullopt;
    case Compositor::Mutter:
        return mutter_missing();
    case Compositor::KWin:
        return kwin_missing();
    }
    return std::string(compositor_name(compositor)) + " is no compositor of the kit's";
}

// Unset and empty both choose sway. The comparison is exact, so "mutter" in lower case is an error
// and not Mutter.
platform::Result<Compositor> compositor_under_test() {
    char const* const named = std::getenv("SLIDESHOW_TEST_COMPOSITOR");
    if (named == nullptr || *named == '\0')
        return Compositor::Sway;
    for (Compositor const compositor : {Compositor::Sway, Compositor::Mutter, Compositor::KWin}) {
        if (std::string(named) == compositor_name(compositor))
            return compositor;
    }
    return platform::Error{"choosing the compositor",
                           "SLIDESHOW_TEST_COMPOSITOR names none: \"" + std::string(named) + "\""};
}

} // namespace kit
