/*
 * Connects to the compositor, binds the globals the program uses and keeps the state of outputs
 * and seat current. After connect_if_named() gives a connection, bind() listens to the registry,
 * and each announced global goes through on_global to bind_global, which attaches the listeners.
 * Their events arrive only while events are dispatched, as in roundtrip(). They update m_outputs
 * and the seat's fields first and then tell m_listener, if one is set, so the listener reads the
 * new values. Failed libwayland calls become an Error through failure() and check().
 */
#include "platform/wayland/wayland_display.h"

#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <wayland-client.h>

namespace platform::wayland {

using platform::Error;
using platform::Outcome;

namespace {

// The versions the program is written for: each the lowest that has what it uses, or the
// compositor's own where that is lower and still enough.
constexpr std::uint32_t compositor_version = 4; // wl_surface.damage_buffer
constexpr std::uint32_t output_version = 3;     // scale and done from 2, release from 3
constexpr std::uint32_t seat_version = 5;       // the pointer's frame events and release

// libwayland writes its own complaints to stderr; the program reports a failure once, in its
// own words, from the error the connection records.
void quiet_log(char const*, va_list) {}

// An empty variable counts as unset.
bool named(char const* variable) {
    char const* const value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

// The pong must carry the ping's serial; a client that leaves pings unanswered may be treated as
// hung by the compositor.
xdg_wm_base_listener const wm_base_listener{
    .ping = [](void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); },
};

} // namespace

void WaylandDisplay::DisplayTraits::close(Handle display) {
    wl_display_disconnect(display);
}

std::unique_ptr<WaylandDisplay> WaylandDisplay::connect_if_named() {
    // This test is needed because wl_display_connect(nullptr) falls back to a default socket name
    // when WAYLAND_DISPLAY is unset, so it could connect where the environment names nothing.
    if (!named("WAYLAND_DISPLAY") && !named("WAYLAND_SOCKET"))
        return nullptr;
    // Set before connecting, so that complaints about the connection attempt itself are silenced
    // too. The handler holds for the whole process.
    wl_log_set_handler_client(quiet_log);
    wl_display* const display = wl_display_connect(nullptr);
    if (display == nullptr)
        return nullptr;
    return std::unique_ptr<WaylandDisplay>(new WaylandDisplay(display));
}

// Members are destroyed in reverse order of declaration. m_display is declared first, so it
// disconnects only after the proxies made on the connection are gone; keep it first.
WaylandDisplay::~WaylandDisplay() = default;

void WaylandDisplay::on_global(void* data, wl_registry*, std::uint32_t name, char const* interface,
                               std::uint32_t version) {
    static_cast<WaylandDisplay*>(data)->bind_global(name, interface, version);
}

// The registry tells only the number of the global that went, so outputs and seat are each looked
// up by the number kept when they were bound.
void WaylandDisplay::on_global_remove(void* data, wl_registry*, std::uint32_t name) {
    auto& display = *static_cast<WaylandDisplay*>(data);
    auto const removed =
        std::ranges::remove_if(display.m_outputs, [name](std::unique_ptr<Output> const& output) {
            return output->name == name;
        });
    if (!removed.empty()) {
        // Erasing destroys the proxy before the listener hears of it, so output_scale() already
        // answers 1 for that output and largest_output_scale() no longer counts it.
        display.m_outputs.erase(removed.begin(), removed.end());
        if (display.m_listener != nullptr)
            display.m_listener->outputs_changed();
    }
    // m_seat_name keeps its old number after the reset, hence the test of m_seat as well. With
    // m_seat empty, a seat announced later can be bound in its place.
    if (name == display.m_seat_name && display.m_seat) {
        display.m_seat.reset();
        display.m_seat_capabilities = 0;
        if (display.m_listener != nullptr)
            display.m_listener->seat_changed();
    }
}

void WaylandDisplay::bind_global(std::uint32_t name, std::string const& interface,
                                 std::uint32_t version) {
    // Recorded before any choice is made, so offered() also lists globals that are not bound
    // below.
    m_offered.push_back({interface, version});
    wl_registry* const registry = m_registry.get();
    // Asking for a higher version than the one offered is a protocol error, hence the minimum: an
    // output offered at 4 is bound at 3, one offered at 2 stays at 2.
    auto const bind = [&](wl_interface const* type, std::uint32_t wanted) {
        return wl_registry_bind(registry, name, type, std::min(version, wanted));
    };
    // An older compositor global is left unbound, and bind() then reports it as missing.
    if (interface == wl_compositor_interface.name && version >= compositor_version) {
        m_compositor.reset(
            static_cast<wl_compositor*>(bind(&wl_compositor_interface, compositor_version)));
    } else if (interface == wl_shm_interface.name) {
        m_shm.reset(static_cast<wl_shm*>(bind(&wl_shm_interface, 1)));
    } else if (interface == xdg_wm_base_interface.name) {
        m_wm_base.reset(static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 1)));
        xdg_wm_base_add_listener(m_wm_base.get(), &wm_base_listener, nullptr);
    } else if (interface == wl_seat_interface.name && !m_seat) {
        // The first seat: the one a desktop has.
        m_seat.reset(static_cast<wl_seat*>(bind(&wl_seat_interface, seat_version)));
        m_seat_name = name;
        static wl_seat_listener const seat_listener{
            .capabilities =
                [](void* data, wl_seat*, std::uint32_t capabilities) {
                    auto& display = *static_cast<WaylandDisplay*>(data);
                    // Each event carries the full set of capabilities, so it replaces the old
                    // value; a pointer that was unplugged shows as a cleared bit.
                    display.m_seat_capabilities = capabilities;
                    if (display.m_listener != nullptr)
                        display.m_listener->seat_changed();
                },
            .name = [](void*, wl_seat*, char const*) {},
        };
        wl_seat_add_listener(m_seat.get(), &seat_listener, this);
    } else if (interface == wl_output_interface.name) {
        // The listener below keeps a raw pointer to this entry. Being on the heap, it stays where
        // it is when m_outputs grows.
        auto output = std::make_unique<Output>();
        output->display = this;
        output->name = name;
        output->output.reset(static_cast<wl_output*>(bind(&wl_output_interface, output_version)));
        // Handlers not set here stay null. That holds only while output_version is at most 3,
        // since version 4 adds further events to wl_output.
        static wl_output_listener const listener = [] {
            wl_output_listener events{};
            events.geometry = [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t,
                                 std::int32_t, std::int32_t, char const*, char const*,
                                 std::int32_t) {};
            events.mode = [](void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t,
                             std::int32_t) {};
            // Takes over the pending scale and tells the listener only when it differs. With scale
            // 1, an event of factor 2 changes pending_scale alone; the done that follows sets
            // scale to 2 and reports once, and another done reports nothing.
            events.done = [](void* data, wl_output*) {
                auto& entry = *static_cast<Output*>(data);
                if (entry.scale == entry.pending_scale)
                    return;
                entry.scale = entry.pending_scale;
                if (entry.display->m_listener != nullptr)
                    entry.display->m_listener->outputs_changed();
            };
            events.scale = [](void* data, wl_output*, std::int32_t factor) {
                // Kept at 1 or more, so that the scales handed out are never zero or negative.
                static_cast<Output*>(data)->pending_scale = std::max(factor, 1);
            };
            return events;
        }();
        wl_output_add_listener(output->output.get(), &listener, output.get());
        m_outputs.push_back(std::move(output));
    } else if (interface == wp_viewporter_interface.name) {
        m_viewporter.reset(static_cast<wp_viewporter*>(bind(&wp_viewporter_interface, 1)));
    } else if (interface == wp_fractional_scale_manager_v1_interface.name) {
        m_fractional_scale.reset(static_cast<wp_fractional_scale_manager_v1*>(
            bind(&wp_fractional_scale_manager_v1_interface, 1)));
    } else if (interface == zxdg_decoration_manager_v1_interface.name) {
        m_decorations.reset(static_cast<zxdg_decoration_manager_v1*>(
            bind(&zxdg_decoration_manager_v1_interface, 1)));
    }
}

Outcome WaylandDisplay::bind(std::string const& step) {
    if (m_bound)
        return Outcome::ok();
    m_registry.reset(wl_display_get_registry(get()));
    static wl_registry_listener const registry_listener{&WaylandDisplay::on_global,
                                                        &WaylandDisplay::on_global_remove};
    // Attached before the first round trip, which dispatches the announcements.
    wl_registry_add_listener(m_registry.get(), &registry_listener, this);
    // The first round trip brings the globals; the second, the events of those just bound.
    for (int round = 0; round < 2; ++round) {
        if (auto status = roundtrip(step); !status)
            return status;
    }
    m_bound = true;
    auto const missing = [&](char const* what) {
        return Error{step, std::string("the compositor offers no ") + what};
    };
    if (!m_compositor)
        return missing("wl_compositor of version 4 or later");
    if (!m_shm)
        return missing("wl_shm");
    if (!m_wm_base)
        return missing("xdg_wm_base");
    return Outcome::ok();
}

bool WaylandDisplay::seat_has_pointer() const {
    return m_seat && (m_seat_capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
}

int WaylandDisplay::output_scale(wl_output const* output) const {
    for (auto const& entry : m_outputs) {
        if (entry->output.get() == output)
            return entry->scale;
    }
    return 1;
}

int WaylandDisplay::largest_output_scale() const {
    int largest = 1;
    for (auto const& entry : m_outputs)
        largest = std::max(largest, entry->scale);
    return largest;
}

// libwayland keeps a fatal error for good, so once this fails it fails on every later call. A
// protocol error reads like "protocol error 3 on wl_surface@12": code, interface and object id.
Outcome WaylandDisplay::check(std::string const& step) const {
    int const code = wl_display_get_error(get());
    if (code == 0)
        return Outcome::ok();
    if (code == EPROTO) {
        wl_interface const* interface = nullptr;
        std::uint32_t id = 0;
        std::uint32_t const error = wl_display_get_protocol_error(get(), &interface, &id);
        return Error{step, "the compositor reports protocol error " + std::to_string(error) +
                               " on " + (interface != nullptr ? interface->name : "an object") +
                               "@" + std::to_string(id)};
    }
    if (code == EPIPE || code == ECONNRESET)
        return Error{step, "the compositor closed the connection"};
    return Error{step,
                 std::string("the connection to the compositor failed: ") + std::strerror(code)};
}

Error WaylandDisplay::failure(std::string const& step) const {
    // Saved first, because the calls inside check() may change errno. The connection's recorded
    // error is preferred; errno serves when none is recorded.
    int const error = errno;
    if (auto status = check(step); !status)
        return status.error();
    return Error{step,
                 std::string("the connection to the compositor failed: ") + std::strerror(error)};
}

Outcome WaylandDisplay::roundtrip(std::string const& step) {
    // Event handlers, and through them m_listener, can run inside this call.
    if (wl_display_roundtrip(get()) < 0)
        return failure(step);
    return Outcome::ok();
}

Outcome WaylandDisplay::flush(std::string const& step) {
    while (wl_display_flush(get()) < 0) {
        // EAGAIN means the socket is full and part of the requests is still queued: wait until it
        // is writable, then flush again. A poll interrupted by a signal just goes round once more.
        if (errno != EAGAIN)
            return failure(step);
        pollfd writable{wl_display_get_fd(get()), POLLOUT, 0};
        if (::poll(&writable, 1, -1) < 0 && errno != EINTR)
            return Error{step, std::string("waiting for the compositor: ") + std::strerror(errno)};
    }
    return Outcome::ok();
}

} // namespace platform::wayland
