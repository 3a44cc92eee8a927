#pragma once

#include "platform/result.h"
#include "platform/wayland/wayland_objects.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::wayland {

// A global the compositor offers, as its registry announced it.
struct OfferedGlobal {
    std::string interface;
    std::uint32_t version = 0;
};

// What the window hears from the display besides its own objects' events: an output's scale
// changed, or the seat's pointer came or went.
class DisplayListener {
public:
    virtual void outputs_changed() = 0;
    virtual void seat_changed() = 0;

protected:
    ~DisplayListener() = default;
};

// The connection to the Wayland compositor and the globals the program uses from it. A
// failed connection is recorded by libwayland; check() turns it into an Error, with the
// protocol error the compositor named where there is one.
class WaylandDisplay {
public:
    // Connects to the compositor the environment names: WAYLAND_DISPLAY (a socket name under
    // XDG_RUNTIME_DIR, or a path), or a connected socket passed in WAYLAND_SOCKET. None when
    // neither is set or nothing answers there. Only connects: bind() asks for the globals.
    static std::unique_ptr<WaylandDisplay> connect_if_named();

    WaylandDisplay(WaylandDisplay const&) = delete;
    WaylandDisplay& operator=(WaylandDisplay const&) = delete;
    ~WaylandDisplay();

    // Binds the globals and waits until the outputs and the seat have described themselves;
    // fails `step` when the compositor lacks what a window needs. Later calls do nothing.
    platform::Outcome bind(std::string const& step);

    wl_display* get() const { return m_display.get(); }
    wl_compositor* compositor() const { return m_compositor.get(); }
    wl_shm* shm() const { return m_shm.get(); }
    xdg_wm_base* wm_base() const { return m_wm_base.get(); }
    // The optional globals: null where the compositor offers none.
    wl_seat* seat() const { return m_seat.get(); }
    std::uint32_t seat_capabilities() const { return m_seat_capabilities; }
    bool seat_has_pointer() const;
    wp_viewporter* viewporter() const { return m_viewporter.get(); }
    wp_fractional_scale_manager_v1* fractional_scale() const { return m_fractional_scale.get(); }
    zxdg_decoration_manager_v1* decorations() const { return m_decorations.get(); }
    // Every global offered, with the version the compositor has.
    std::vector<OfferedGlobal> const& offered() const { return m_offered; }

    void set_listener(DisplayListener* listener) { m_listener = listener; }

    // The scale an output reports; 1 for one the display does not know.
    int output_scale(wl_output const* output) const;
    // The largest scale of all outputs, 1 without any: where a new window goes is the
    // compositor's choice.
    int largest_output_scale() const;

    // Fails `step` when the connection has failed.
    platform::Outcome check(std::string const& step) const;
    // The Error for a libwayland call that has just failed, under `step`.
    platform::Error failure(std::string const& step) const;
    // Waits until the compositor has handled every request so far, dispatching the events
    // that come meanwhile.
    platform::Outcome roundtrip(std::string const& step);
    // Sends the requests queued so far, waiting while the socket is full.
    platform::Outcome flush(std::string const& step);

private:
    struct DisplayTraits {
        using Handle = wl_display*;
        static Handle invalid() { return nullptr; }
        static void close(Handle display);
    };
    struct Output {
        WaylandDisplay* display = nullptr;
        std::uint32_t name = 0;
        Owned<wl_output> output;
        int scale = 1;
        int pending_scale = 1; // until the output's done event
    };

    explicit WaylandDisplay(wl_display* display) : m_display(display) {}

    static void on_global(void* data, wl_registry* registry, std::uint32_t name,
                          char const* interface, std::uint32_t version);
    static void on_global_remove(void* data, wl_registry* registry, std::uint32_t name);
    void bind_global(std::uint32_t name, std::string const& interface, std::uint32_t version);

    UniqueHandle<DisplayTraits> m_display;
    Owned<wl_registry> m_registry;
    Owned<wl_compositor> m_compositor;
    Owned<wl_shm> m_shm;
    Owned<xdg_wm_base> m_wm_base;
    Owned<wl_seat> m_seat;
    std::uint32_t m_seat_name = 0;
    std::uint32_t m_seat_capabilities = 0;
    Owned<wp_viewporter> m_viewporter;
    Owned<wp_fractional_scale_manager_v1> m_fractional_scale;
    Owned<zxdg_decoration_manager_v1> m_decorations;
    std::vector<std::unique_ptr<Output>> m_outputs; // stable addresses for their listeners
    std::vector<OfferedGlobal> m_offered;
    DisplayListener* m_listener = nullptr;
    bool m_bound = false;
};

} // namespace platform::wayland
