#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

struct wl_display;
struct wl_seat;
struct zwlr_virtual_pointer_manager_v1;
struct zwlr_virtual_pointer_v1;

namespace kit {

// A pointer device of the test's own on a wlroots compositor (zwlr_virtual_pointer_manager_v1):
// the compositor's seat gains a pointer, and clients get its motion and buttons as a user's
// mouse gives them. Each call waits until the compositor has handled it.
class VirtualPointer {
public:
    // Connects to the compositor at `socket` whose outputs span `layout` in its units.
    static platform::Result<std::unique_ptr<VirtualPointer>>
    create(std::filesystem::path const& socket, platform::PixelSize layout);

    VirtualPointer(VirtualPointer const&) = delete;
    VirtualPointer& operator=(VirtualPointer const&) = delete;
    ~VirtualPointer();

    // Moves the pointer to (x, y) in the compositor's units, which may fall between them.
    platform::Outcome move_to(double x, double y);
    // Presses or releases a button: BTN_LEFT (0x110) and the other Linux input codes.
    platform::Outcome button(std::uint32_t code, bool pressed);
    // Scrolls one wheel step along `axis` (0 vertical, 1 horizontal).
    platform::Outcome scroll(std::uint32_t axis, int steps);
    // Moves there, presses and releases `code`.
    platform::Outcome click(double x, double y, std::uint32_t code = left_button);

    static constexpr std::uint32_t left_button = 0x110;

private:
    VirtualPointer() = default;
    platform::Outcome sync(std::string const& step);

    wl_display* m_display = nullptr;
    wl_seat* m_seat = nullptr;
    zwlr_virtual_pointer_manager_v1* m_manager = nullptr;
    std::uint32_t m_manager_version = 0;
    zwlr_virtual_pointer_v1* m_pointer = nullptr;
    platform::PixelSize m_layout;
};

// The capabilities (WL_SEAT_CAPABILITY_*) of the first seat the compositor at `socket` offers,
// as a client sees them when it connects.
platform::Result<std::uint32_t> seat_capabilities(std::filesystem::path const& socket);

// Every global the compositor at `socket` offers, "interface version" a line, in its order.
platform::Result<std::string> offered_globals(std::filesystem::path const& socket);

} // namespace kit
