/*
 * Drives a pointer device on a wlroots compositor over a Wayland connection of its own, and tells
 * what a compositor offers a new client. Both uses go through survey(), which connects, lets
 * on_global fill a Registry and hands back the open display. The two query functions close that
 * connection again at once, while VirtualPointer::create() keeps it and adds the device. From then
 * on an action queues its requests, ends them with a frame and waits in sync().
 */
#include "kit/virtual_pointer.h"

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <wayland-client.h>

namespace kit {

namespace {

// The precision of absolute motion: a hundredth of the compositor's unit.
constexpr double subdivisions = 100;

// The cast keeps the low 32 bits of the monotonic clock's milliseconds, so the value wraps after
// about 49.7 days.
std::uint32_t now_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1'000'000);
}

// The globals a client is offered, and the first seat's capabilities.
struct Registry {
    std::string listing;
    wl_seat* seat = nullptr;
    // Stays 0 without a seat, since it comes from the seat's capabilities event.
    std::uint32_t capabilities = 0;
    zwlr_virtual_pointer_manager_v1* manager = nullptr;
    std::uint32_t manager_version = 0;
    bool bind_manager = false;
};

void on_global(void* data, wl_registry* registry, std::uint32_t name, char const* interface,
               std::uint32_t version) {
    auto& found = *static_cast<Registry*>(data);
    found.listing += std::string(interface) + " " + std::to_string(version) + "\n";
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && found.seat == nullptr) {
        found.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        static wl_seat_listener const listener{
            .capabilities =
                [](void* seat_data, wl_seat*, std::uint32_t capabilities) {
                    static_cast<Registry*>(seat_data)->capabilities = capabilities;
                },
            .name = [](void*, wl_seat*, char const*) {},
        };
        wl_seat_add_listener(found.seat, &listener, &found);
    } else if (found.bind_manager &&
               std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        // Binding above the offered version is a protocol error, so an offer of 1 binds 1 and an
        // offer of 3 binds 2.
        found.manager_version = std::min(version, 2U);
        found.manager = static_cast<zwlr_virtual_pointer_manager_v1*>(wl_registry_bind(
            registry, name, &zwlr_virtual_pointer_manager_v1_interface, found.manager_version));
    }
}

wl_registry_listener const registry_listener{on_global, [](void*, wl_registry*, std::uint32_t) {}};

// Without a display the reason is in errno, so nothing that may change errno should run between
// the failed connect and this call.
platform::Error connection_error(std::string const& step, wl_display* display) {
    int const code = display != nullptr ? wl_display_get_error(display) : errno;
    return platform::Error{step, std::strerror(code != 0 ? code : errno)};
}

// Connects to `socket`, reads its globals and the first seat's capabilities.
platform::Result<wl_display*> survey(std::filesystem::path const& socket, Registry& found) {
    std::string const step = "connecting to the compositor at " + socket.string();
    wl_display* const display = wl_display_connect(socket.c_str());
    if (display == nullptr)
        return connection_error(step, nullptr);
    wl_registry* const registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, &found);
    // The first roundtrip delivers the globals, and on_global binds the seat meanwhile; the second
    // delivers the capabilities which that bind brought. After the first alone they could still be
    // 0.
    if (wl_display_roundtrip(display) < 0 || wl_display_roundtrip(display) < 0) {
        auto error = connection_error(step, display);
        wl_display_disconnect(display);
        return error;
    }
    wl_registry_destroy(registry);
    return display;
}

// What `socket` offers, from a connection that ends again at once.
platform::Result<Registry> survey_once(std::filesystem::path const& socket) {
    Registry found;
    auto display = survey(socket, found);
    if (!display)
        return display.error();
    if (found.seat != nullptr)
        wl_seat_destroy(found.seat);
    // The proxy is destroyed, so the copy handed to the caller must not point to it.
    found.seat = nullptr;
    wl_display_disconnect(*display);
    return found;
}

} // namespace

platform::Result<std::uint32_t> seat_capabilities(std::filesystem::path const& socket) {
    auto found = survey_once(socket);
    if (!found)
        return found.error();
    return found->capabilities;
}

platform::Result<std::string> offered_globals(std::filesystem::path const& socket) {
    auto found = survey_once(socket);
    if (!found)
        return found.error();
    return found->listing;
}

platform::Result<std::unique_ptr<VirtualPointer>>
VirtualPointer::create(std::filesystem::path const& socket, platform::PixelSize layout) {
    Registry found;
    found.bind_manager = true;
    auto display = survey(socket, found);
    if (!display)
        return display.error();
    // Takes over the connection and the bound objects before the checks below, so that an early
    // return releases them through the destructor.
    std::unique_ptr<VirtualPointer> pointer(new VirtualPointer);
    pointer->m_display = *display;
    pointer->m_seat = found.seat;
    pointer->m_manager = found.manager;
    pointer->m_manager_version = found.manager_version;
    pointer->m_layout = layout;
    if (found.manager == nullptr)
        return platform::Error{"making a virtual pointer",
                               "the compositor offers no zwlr_virtual_pointer_manager_v1"};
    pointer->m_pointer =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(found.manager, found.seat);
    if (auto status = pointer->sync("making a virtual pointer"); !status)
        return status.error();
    return pointer;
}

// The device goes first and the display last; the null checks let a partly made pointer go too.
// The roundtrip makes the compositor handle the destroy requests before the connection closes.
VirtualPointer::~VirtualPointer() {
    if (m_pointer != nullptr)
        zwlr_virtual_pointer_v1_destroy(m_pointer);
    if (m_manager != nullptr)
        zwlr_virtual_pointer_manager_v1_destroy(m_manager);
    if (m_seat != nullptr)
        wl_seat_destroy(m_seat);
    if (m_display != nullptr) {
        wl_display_roundtrip(m_display);
        wl_display_disconnect(m_display);
    }
}

// The compositor handles a connection's requests in order, so the roundtrip's answer means the
// earlier ones are done. Other clients may not have reacted yet.
platform::Outcome VirtualPointer::sync(std::string const& step) {
    if (wl_display_roundtrip(m_display) < 0)
        return connection_error(step, m_display);
    return {};
}

platform::Outcome VirtualPointer::move_to(double x, double y) {
    // Extent and position are scaled alike, as the request takes whole numbers and the compositor
    // uses their ratio: x = 12.34 on a layout 1280 wide is sent as 1234 of 128000.
    auto const extent = [](int length) {
        return static_cast<std::uint32_t>(length * subdivisions);
    };
    // Negative coordinates become 0, as they have no unsigned value.
    auto const position = [](double at) {
        return static_cast<std::uint32_t>(std::lround(std::max(at, 0.0) * subdivisions));
    };
    zwlr_virtual_pointer_v1_motion_absolute(m_pointer, now_ms(), position(x), position(y),
                                            extent(m_layout.width), extent(m_layout.height));
    zwlr_virtual_pointer_v1_frame(m_pointer);
    return sync("moving the virtual pointer");
}

platform::Outcome VirtualPointer::button(std::uint32_t code, bool pressed) {
    zwlr_virtual_pointer_v1_button(m_pointer, now_ms(), code,
                                   pressed ? WL_POINTER_BUTTON_STATE_PRESSED
                                           : WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(m_pointer);
    return sync("pressing a button of the virtual pointer");
}

platform::Outcome VirtualPointer::scroll(std::uint32_t axis, int steps) {
    std::uint32_t const time = now_ms();
    zwlr_virtual_pointer_v1_axis_source(m_pointer, WL_POINTER_AXIS_SOURCE_WHEEL);
    // One event carries both the distance, 15 a step, and the count of steps: 3 steps send 45 and
    // 3, -1 sends -15 and -1.
    zwlr_virtual_pointer_v1_axis_discrete(m_pointer, time, axis, wl_fixed_from_int(15 * steps),
                                          steps);
    zwlr_virtual_pointer_v1_frame(m_pointer);
    return sync("scrolling the virtual pointer");
}

// The first failure ends the click, so a failed press is not followed by a release.
platform::Outcome VirtualPointer::click(double x, double y, std::uint32_t code) {
    if (auto status = move_to(x, y); !status)
        return status;
    if (auto status = button(code, true); !status)
        return status;
    return button(code, false);
}

} // namespace kit
