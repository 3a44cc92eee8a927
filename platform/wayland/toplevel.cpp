#include "platform/wayland/toplevel.h"

#include "platform/wayland/frame_library.h"
#include "platform/wayland/wayland_display.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <utility>
#include <wayland-client.h>

namespace platform::wayland {

using platform::Error;
using platform::Outcome;

namespace {

// What libdecor last reported: its error event carries no pointer of ours, and the program has
// one thread.
std::string s_frame_error;

// libdecor's interfaces have reserved entries, more in some versions than in others: all but
// the ones set stay empty.
libdecor_interface frame_context_interface = [] {
    libdecor_interface events{};
    events.error = [](libdecor*, libdecor_error, char const* message) {
        if (s_frame_error.empty())
            s_frame_error = message != nullptr ? message : "failed";
    };
    return events;
}();

} // namespace

platform::Result<std::unique_ptr<Toplevel>>
Toplevel::create(WaylandDisplay& display, wl_surface* surface, std::string const& title,
                 ToplevelListener& listener, std::string const& step) {
    std::unique_ptr<Toplevel> toplevel(new Toplevel(display, surface, listener));
    // A compositor that offers xdg-decoration draws the frame itself; elsewhere libdecor,
    // where it is installed, draws one.
    if (display.decorations() == nullptr) {
        if (FrameLibrary* library = FrameLibrary::load()) {
            if (auto status = toplevel->decorate(*library, title, step); !status)
                return status.error();
            return toplevel;
        }
    }
    Toplevel& self = *toplevel;
    self.m_xdg_surface.reset(xdg_wm_base_get_xdg_surface(display.wm_base(), surface));
    static xdg_surface_listener const xdg_listener{.configure = &Toplevel::on_configure};
    xdg_surface_add_listener(self.m_xdg_surface.get(), &xdg_listener, &self);
    self.m_toplevel.reset(xdg_surface_get_toplevel(self.m_xdg_surface.get()));
    // The size the compositor suggests is not taken: the window keeps its own. The events of
    // later versions than the one bound never come.
    static xdg_toplevel_listener const toplevel_listener = [] {
        xdg_toplevel_listener events{};
        events.configure = [](void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {};
        events.close = &Toplevel::on_close;
        return events;
    }();
    xdg_toplevel_add_listener(self.m_toplevel.get(), &toplevel_listener, &self);
    xdg_toplevel_set_title(self.m_toplevel.get(), title.c_str());
    // The desktop entry of that name gives the window its icon and name in docks and
    // switchers: Wayland has no window icon of its own.
    xdg_toplevel_set_app_id(self.m_toplevel.get(), SLIDESHOW_APP_ID);
    if (auto* const decorations = display.decorations()) {
        self.m_decoration.reset(
            zxdg_decoration_manager_v1_get_toplevel_decoration(decorations, self.m_toplevel.get()));
        zxdg_toplevel_decoration_v1_set_mode(self.m_decoration.get(),
                                             ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }
    return toplevel;
}

Outcome Toplevel::decorate(FrameLibrary& library, std::string const& title,
                           std::string const& step) {
    m_library = &library;
    s_frame_error.clear();
    m_context = library.context_new(m_display.get(), &frame_context_interface);
    if (m_context == nullptr)
        return Error{step, "libdecor made no context for the window's frame"};
    // libdecor and its plugin each learn the globals in a round trip of their own, and make
    // the window's shell objects once both have.
    for (int round = 0; round < 2; ++round) {
        if (auto status = m_display.roundtrip(step); !status)
            return status;
    }
    static libdecor_frame_interface frame_interface = [] {
        libdecor_frame_interface events{};
        events.configure = &Toplevel::on_frame_configure;
        events.close = &Toplevel::on_frame_close;
        events.commit = &Toplevel::on_frame_commit;
        events.dismiss_popup = [](libdecor_frame*, char const*, void*) {};
        return events;
    }();
    m_frame = library.decorate(m_context, m_surface, &frame_interface, this);
    if (m_frame == nullptr || !s_frame_error.empty())
        return Error{step, "libdecor cannot frame the window: " +
                               (s_frame_error.empty() ? std::string("no frame") : s_frame_error)};
    library.set_title(m_frame, title.c_str());
    library.set_app_id(m_frame, SLIDESHOW_APP_ID);
    // A window of one size: neither resized nor maximised, nor made full screen.
    library.unset_capabilities(m_frame, static_cast<libdecor_capabilities>(
                                            LIBDECOR_ACTION_RESIZE | LIBDECOR_ACTION_FULLSCREEN));
    return Outcome::ok();
}

Toplevel::~Toplevel() {
    if (m_frame != nullptr)
        m_library->frame_unref(m_frame);
    if (m_context != nullptr)
        m_library->keep(m_context);
}

xdg_toplevel* Toplevel::xdg() const {
    return m_frame != nullptr ? m_library->xdg_toplevel(m_frame) : m_toplevel.get();
}

void Toplevel::set_fixed_size(platform::PixelSize units) {
    m_units = units;
    // The frame's window gets its limits with each configure, once the frame's size is known.
    if (m_frame != nullptr)
        return;
    // A compositor that tiles windows floats one of a single size.
    xdg_toplevel_set_min_size(m_toplevel.get(), units.width, units.height);
    xdg_toplevel_set_max_size(m_toplevel.get(), units.width, units.height);
}

void Toplevel::set_owner(Toplevel const& owner) {
    if (xdg() != nullptr && owner.xdg() != nullptr)
        xdg_toplevel_set_parent(xdg(), owner.xdg());
}

void Toplevel::map() {
    if (m_frame != nullptr)
        m_library->map(m_frame);
    else
        wl_surface_commit(m_surface);
}

// libdecor's own objects are on the display's queue, which the window's loop dispatches: its
// plugin needs no dispatch of its own here, whose events could close the window while libdecor
// still ran. So nothing of libdecor's runs in here, and the listener may destroy this toplevel.
Outcome Toplevel::dispatch(std::string const& step) {
    if (m_context == nullptr)
        return Outcome::ok();
    if (!s_frame_error.empty())
        return Error{step, "the window's frame: " + s_frame_error};
    if (std::exchange(m_close_due, false))
        m_listener.close_requested();
    return Outcome::ok();
}

void Toplevel::on_configure(void* data, xdg_surface* surface, std::uint32_t serial) {
    xdg_surface_ack_configure(surface, serial);
    static_cast<Toplevel*>(data)->m_listener.configured();
}

void Toplevel::on_close(void* data, xdg_toplevel*) {
    static_cast<Toplevel*>(data)->m_listener.close_requested();
}

// The window keeps its size whatever the compositor suggests; libdecor fits the frame around
// it and acknowledges the configure with the commit that follows.
void Toplevel::on_frame_configure(libdecor_frame* frame, libdecor_configuration* configuration,
                                  void* data) {
    auto& self = *static_cast<Toplevel*>(data);
    FrameLibrary const& library = *self.m_library;
    libdecor_state* const state = library.state_new(self.m_units.width, self.m_units.height);
    library.commit(frame, state, configuration);
    library.state_free(state);
    // libdecor 0.1 gives a window that cannot be resized the contents' size as its limits, its
    // title bar left out, and Mutter then takes the window for that much smaller. Its one size
    // is the contents' and the frame's around them (the title bar above, as much at right as at
    // left) once the frame is there; until then it has no limits.
    int left = 0;
    int top = 0;
    library.translate_coordinate(frame, 0, 0, &left, &top);
    bool const framed = top > 0;
    int const width = framed ? self.m_units.width + 2 * left : 0;
    int const height = framed ? self.m_units.height + top : 0;
    if (xdg_toplevel* const toplevel = library.xdg_toplevel(frame)) {
        xdg_toplevel_set_min_size(toplevel, width, height);
        xdg_toplevel_set_max_size(toplevel, width, height);
    }
    self.m_listener.configured();
}

// libdecor tells of its close button's click from inside its own pointer handling, which goes
// on using the frame afterwards: the window, which may let go of its frame when it closes,
// hears of it in the next dispatch.
void Toplevel::on_frame_close(libdecor_frame*, void* data) {
    static_cast<Toplevel*>(data)->m_close_due = true;
}

void Toplevel::on_frame_commit(libdecor_frame*, void* data) {
    static_cast<Toplevel*>(data)->m_listener.commit_requested();
}

} // namespace platform::wayland
