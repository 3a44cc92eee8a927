#pragma once

// The X11 backend itself, for the program's main, which makes it without the heap, so that
// even a failed first allocation ends with the error report. Everything else makes it with
// make_backend (x11_platform.h), which keeps Xlib out of sight.

#include "platform/backend.h"
#include "platform/posix/single_instance.h"
#include "platform/x11/event_loop.h"
#include "platform/x11/window_painter.h"
#include "platform/x11/x_display.h"
#include "platform/x11/x_resources.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::x11 {

// The backend on a Linux desktop: a window on the X server (Xlib), pictures decoded by
// TurboJPEG, and a lock file for the single instance. An adapter: the verbs go to the window's
// painter and the event loop, and the window's X events come back here, to the core.
class X11Backend final : public platform::Backend, private EventDispatcher {
public:
    X11Backend() = default;
    X11Backend(X11Backend const&) = delete;
    X11Backend& operator=(X11Backend const&) = delete;
    ~X11Backend() override;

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
        Hidden,  // made, not yet mapped
        Mapped,  // asked for on the screen, and not there now (not yet, or minimised)
        Exposed, // on the screen: what is painted shows
    };

    platform::Outcome open_display();
    // Lets go of the window, gone already or just destroyed, and all that belongs to it.
    void forget_window();

    // The event loop's rounds.
    bool finished() const override { return !m_window; }
    platform::Outcome dispatch(XEvent const& event) override;
    platform::Outcome after_events() override;
    platform::Outcome tick(platform::TimerId id) override;
    void before_sleep() override;

    std::optional<posix::InstanceLock> m_lock; // held for the process's life
    std::unique_ptr<XDisplay> m_display;
    XWindow m_window;
    std::unique_ptr<WindowPainter> m_painter; // while the window is there
    EventLoop m_loop;
    platform::WindowEvents* m_events = nullptr; // while run_event_loop runs
    Atom m_wm_protocols = None;
    Atom m_wm_delete_window = None;
    std::function<void()> m_destroyed; // tells the platform that the window is gone
    platform::PixelSize m_client;
    WindowState m_state = WindowState::Hidden;
};

} // namespace platform::x11
