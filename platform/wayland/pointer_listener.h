#pragma once

#include <cstdint>
#include <wayland-client.h>

namespace platform::wayland {

// A pointer's listener that hears where the pointer is and its buttons, and lets the rest of
// its events (axes, frames) go: libwayland calls every entry of a listener, so each has one.
constexpr wl_pointer_listener pointer_listener(decltype(wl_pointer_listener::enter) enter,
                                               decltype(wl_pointer_listener::leave) leave,
                                               decltype(wl_pointer_listener::motion) motion,
                                               decltype(wl_pointer_listener::button) button) {
    wl_pointer_listener events{};
    events.enter = enter;
    events.leave = leave;
    events.motion = motion;
    events.button = button;
    events.axis = [](void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {};
    events.frame = [](void*, wl_pointer*) {};
    events.axis_source = [](void*, wl_pointer*, std::uint32_t) {};
    events.axis_stop = [](void*, wl_pointer*, std::uint32_t, std::uint32_t) {};
    events.axis_discrete = [](void*, wl_pointer*, std::uint32_t, std::int32_t) {};
    return events;
}

} // namespace platform::wayland
