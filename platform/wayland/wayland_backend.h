#pragma once

// The Wayland backend itself, for the program's main. Everything else makes it with
// make_backend (wayland_platform.h), which keeps libwayland out of sight.

#include "platform/backend.h"
#include "platform/posix/single_instance.h"
#include "platform/wayland/event_loop.h"
#include "platform/wayland/pointer_cursor.h"
#include "platform/wayland/toplevel.h"
#include "platform/wayland/wayland_display.h"
#include "platform/wayland/window_painter.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::wayland {

// The backend on a Wayland desktop: a toplevel window of the compositor (xdg-shell), drawn
// into shared-memory buffers at the outputs' scale, pictures decoded by TurboJPEG, and the X11
// program's lock file for the single instance. An adapter: the verbs go to the window's
// painter and the event loop, and the window's events come back here, to the core.
//
// Its pixels are the buffer's: at an output scale of 2 the DPI is 192 and the client area
// 1726 x 1386 buffer pixels, shown by the compositor on 863 x 693 of the output's units.
class WaylandBackend final : public platform::Backend,
                             private LoopRounds,
                             private DisplayListener,
                             private ToplevelListener {
public:
    // The backend on `display`, connected and not yet asked for anything.
    explicit WaylandBackend(std::unique_ptr<WaylandDisplay> display);
    WaylandBackend(WaylandBackend const&) = delete;
    WaylandBackend& operator=(WaylandBackend const&) = delete;
    ~WaylandBackend() override;

    platform::Result<platform::InstanceTest> test_previous_instance() override;
    platform::Result<int> screen_dpi() override;
    platform::Outcome create_window(platform::WindowSpec const& request,
                                    std::function<void()> destroyed,
                                    std::string const& step) override;
    platform::Result<platform::PixelSize> create_picture(platform::PictureId id,
                                                         std::span<const std::uint8_t> jpeg,
                                                         platform::PixelPoint origin,
                                                         std::string const& step) override;
    platform::Outcome set_picture_visibility(platform::PictureId id,
                                             platform::Visibility visibility,
                                             std::string const& step) override;
    platform::Outcome move_picture(platform::PictureId id, platform::PixelPoint origin,
                                   std::string const& step) override;
    platform::Outcome resize_client_area(platform::PixelSize size,
                                         std::string const& step) override;
    platform::Outcome set_window_input(platform::InputState state,
                                       std::string const& step) override;
    platform::Outcome show_window(std::string const& step) override;
    platform::Outcome close_window(std::string const& step) override;
    platform::Outcome arm_timer(platform::TimerId id, std::chrono::milliseconds interval,
                                std::string const& step) override;
    platform::Outcome disarm_timer(platform::TimerId id, std::string const& step) override;
    platform::Outcome run_event_loop(platform::WindowEvents& events,
                                     std::string const& step) override;
    void report_error(platform::Error const& error) override;

private:
    enum class WindowState {
        None,       // not made, or gone
        Hidden,     // made, not yet shown
        Shown,      // asked for on the screen; the compositor has not configured it yet
        Configured, // the compositor has configured it: buffers may be attached
    };

    // Lets go of the window and all that belongs to it, and tells the platform it is gone.
    void forget_window();

    // The scale the window should have, in 120ths: the compositor's preferred fractional
    // scale where it tells one, else the largest scale of the outputs the window is on.
    int wanted_scale() const;
    // Follows a change of the window's scale: the core lays the window out at the new DPI.
    void follow_scale();
    // Gives the surface its logical size and buffer scale for the client area at the scale.
    platform::Outcome apply_scale(std::string const& step);
    platform::PixelPoint to_client(double x, double y) const;
    // Records the first failure of an event handler, which ends the loop after the round.
    void fail(platform::Outcome status);

    void connect_pointer();

    // The event loop's rounds.
    bool finished() const override { return m_state == WindowState::None; }
    platform::Outcome after_events() override;
    platform::Outcome tick(platform::TimerId id) override;
    platform::Outcome before_sleep() override;

    // The display's news.
    void outputs_changed() override;
    void seat_changed() override;

    // The toplevel's news.
    void configured() override;
    void close_requested() override;
    void commit_requested() override;

    // Listeners of the window's objects.
    static void on_enter(void* data, wl_surface* surface, wl_output* output);
    static void on_leave(void* data, wl_surface* surface, wl_output* output);
    static void on_preferred_scale(void* data, wp_fractional_scale_v1* scale,
                                   std::uint32_t scale_120);
    static void on_pointer_enter(void* data, wl_pointer* pointer, std::uint32_t serial,
                                 wl_surface* surface, std::int32_t x, std::int32_t y);
    static void on_pointer_leave(void* data, wl_pointer* pointer, std::uint32_t serial,
                                 wl_surface* surface);
    static void on_pointer_motion(void* data, wl_pointer* pointer, std::uint32_t time,
                                  std::int32_t x, std::int32_t y);
    static void on_pointer_button(void* data, wl_pointer* pointer, std::uint32_t serial,
                                  std::uint32_t time, std::uint32_t button, std::uint32_t state);

    std::optional<posix::InstanceLock> m_lock; // held for the process's life
    std::unique_ptr<WaylandDisplay> m_display;
    Owned<wl_surface> m_surface;
    Owned<wp_viewport> m_viewport;
    Owned<wp_fractional_scale_v1> m_fractional_scale;
    std::unique_ptr<Toplevel> m_toplevel;     // the surface's role, and its frame
    std::unique_ptr<WindowPainter> m_painter; // while the window is there
    Owned<wl_pointer> m_pointer;
    std::unique_ptr<PointerCursor> m_cursor;
    EventLoop m_loop;
    platform::WindowEvents* m_events = nullptr; // while run_event_loop runs
    std::optional<platform::Error> m_failure;   // of an event handler, this round
    std::function<void()> m_destroyed;          // tells the platform that the window is gone
    std::vector<wl_output*> m_outputs;          // the outputs the window is on
    platform::PixelSize m_client;               // the client area asked for, in buffer pixels
    int m_scale = 120;                          // the window's scale, in 120ths
    int m_fractional = 0;                       // the compositor's preferred scale, if told
    platform::PixelPoint m_pointer_at;          // in client pixels
    bool m_pointer_inside = false;
    bool m_commit_due = false; // a change of the surface's state awaits its commit
    WindowState m_state = WindowState::None;
};

} // namespace platform::wayland
