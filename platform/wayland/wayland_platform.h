#pragma once

#include "platform/platform.h"
#include "platform/verb_checks.h"
#include "platform/wayland/event_loop.h"
#include "platform/wayland/pointer_cursor.h"
#include "platform/wayland/wayland_display.h"
#include "platform/wayland/window_painter.h"
#include "platform/x11/single_instance.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::wayland {

// The platform on a Wayland desktop: a toplevel window of the compositor (xdg-shell), drawn
// into shared-memory buffers at the outputs' scale, pictures decoded by TurboJPEG, and the X11
// program's lock file for the single instance. An adapter: the verbs go to the window's
// painter and the event loop, and the window's events come back here, to the core.
//
// Its pixels are the buffer's: at an output scale of 2 the DPI is 192 and the client area
// 1726 x 693 pixels, shown by the compositor on 863 x 693 of the output's units.
class WaylandPlatform final : public platform::Platform,
                              private LoopRounds,
                              private DisplayListener {
public:
    // The platform on `display`, connected and not yet asked for anything.
    explicit WaylandPlatform(std::unique_ptr<WaylandDisplay> display);
    WaylandPlatform(WaylandPlatform const&) = delete;
    WaylandPlatform& operator=(WaylandPlatform const&) = delete;
    ~WaylandPlatform() override;

    platform::Result<platform::InstanceTest> test_previous_instance() override;
    platform::Result<int> screen_dpi() override;
    platform::Status create_window(platform::WindowSpec const& request) override;
    platform::Result<platform::PixelSize> create_picture(platform::PictureId id,
                                                         std::span<const std::uint8_t> jpeg,
                                                         platform::PixelPoint origin) override;
    platform::Status set_picture_visibility(platform::PictureId id,
                                            platform::Visibility visibility) override;
    platform::Status move_picture(platform::PictureId id, platform::PixelPoint origin) override;
    platform::Status resize_client_area(platform::PixelSize size) override;
    platform::Status set_window_input(platform::InputState state) override;
    platform::Status show_window() override;
    platform::Status close_window() override;
    platform::Status arm_timer(platform::TimerId id, std::chrono::milliseconds interval) override;
    platform::Status disarm_timer(platform::TimerId id) override;
    platform::Status run_event_loop(platform::WindowEvents& events) override;
    void report_error(platform::Error const& error) override;

private:
    enum class WindowState {
        NotMade,    // create_window has not succeeded
        Hidden,     // made, not yet shown
        Shown,      // asked for on the screen; the compositor has not configured it yet
        Configured, // the compositor has configured it: buffers may be attached
        Closed,
    };
    enum class Pointer {
        Disabled, // the window takes no mouse input
        Up,
        Pressed, // the left button went down in the window and is not up yet
    };

    platform::WindowStage stage() const;
    platform::Status require_window(std::string const& step) const;
    void forget_window();

    // The scale the window should have, in 120ths: the compositor's preferred fractional
    // scale where it tells one, else the largest scale of the outputs the window is on.
    int wanted_scale() const;
    // Follows a change of the window's scale: the core lays the window out at the new DPI.
    void follow_scale();
    // Gives the surface its logical size and buffer scale for the client area at the scale.
    platform::Status apply_scale(std::string const& step);
    platform::PixelPoint to_client(double x, double y) const;
    // Records the first failure of an event handler, which ends the loop after the round.
    void fail(platform::Status status);

    void connect_pointer();

    // The event loop's rounds.
    bool finished() const override { return m_state == WindowState::Closed; }
    platform::Status after_events() override;
    platform::Status tick(platform::TimerId id) override;
    platform::Status before_sleep() override;

    // The display's news.
    void outputs_changed() override;
    void seat_changed() override;

    // Listeners of the window's objects.
    static void on_enter(void* data, wl_surface* surface, wl_output* output);
    static void on_leave(void* data, wl_surface* surface, wl_output* output);
    static void on_configure(void* data, xdg_surface* surface, std::uint32_t serial);
    static void on_close(void* data, xdg_toplevel* toplevel);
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

    std::optional<x11::InstanceLock> m_lock; // held for the process's life
    std::unique_ptr<WaylandDisplay> m_display;
    Owned<wl_surface> m_surface;
    Owned<wp_viewport> m_viewport;
    Owned<wp_fractional_scale_v1> m_fractional_scale;
    Owned<xdg_surface> m_xdg_surface;
    Owned<xdg_toplevel> m_toplevel;
    Owned<zxdg_toplevel_decoration_v1> m_decoration;
    std::unique_ptr<WindowPainter> m_painter; // while the window is there
    Owned<wl_pointer> m_pointer;
    std::unique_ptr<PointerCursor> m_cursor;
    EventLoop m_loop;
    platform::WindowEvents* m_events = nullptr; // while run_event_loop runs
    std::optional<platform::Error> m_failure;   // of an event handler, this round
    std::vector<wl_output*> m_outputs;          // the outputs the window is on
    int m_scale = 120;                          // the window's scale, in 120ths
    int m_fractional = 0;                       // the compositor's preferred scale, if told
    platform::PixelPoint m_pointer_at;          // in client pixels
    bool m_pointer_inside = false;
    bool m_commit_due = false; // a change of the surface's state awaits its commit
    WindowState m_state = WindowState::NotMade;
    Pointer m_pointer_state = Pointer::Disabled;
};

} // namespace platform::wayland
