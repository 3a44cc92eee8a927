#pragma once

#include "platform/platform.h"
#include "platform/verb_checks.h"
#include "platform/x11/event_loop.h"
#include "platform/x11/single_instance.h"
#include "platform/x11/window_painter.h"
#include "platform/x11/x_display.h"
#include "platform/x11/x_resources.h"

#include <memory>
#include <optional>
#include <string>

namespace platform::x11 {

// The platform on a Linux desktop: a window on the X server (Xlib), pictures decoded by
// TurboJPEG, and a lock file for the single instance. An adapter: the verbs go to the window's
// painter and the event loop, and the window's X events come back here, to the core.
class X11Platform final : public platform::Platform, private EventDispatcher {
public:
    X11Platform() = default;
    X11Platform(X11Platform const&) = delete;
    X11Platform& operator=(X11Platform const&) = delete;
    ~X11Platform() override;

    platform::Result<platform::InstanceTest> test_previous_instance() override;
    platform::Result<int> screen_dpi() override;
    platform::Outcome create_window(platform::WindowSpec const& request) override;
    platform::Result<platform::PixelSize> create_picture(platform::PictureId id,
                                                         std::span<const std::uint8_t> jpeg,
                                                         platform::PixelPoint origin) override;
    platform::Outcome set_picture_visibility(platform::PictureId id,
                                             platform::Visibility visibility) override;
    platform::Outcome move_picture(platform::PictureId id, platform::PixelPoint origin) override;
    platform::Outcome resize_client_area(platform::PixelSize size) override;
    platform::Outcome set_window_input(platform::InputState state) override;
    platform::Outcome show_window() override;
    platform::Outcome close_window() override;
    platform::Outcome arm_timer(platform::TimerId id, std::chrono::milliseconds interval) override;
    platform::Outcome disarm_timer(platform::TimerId id) override;
    platform::Outcome run_event_loop(platform::WindowEvents& events) override;
    void report_error(platform::Error const& error) override;

private:
    enum class WindowState {
        NotMade, // create_window has not succeeded
        Hidden,  // made, not yet mapped
        Mapped,  // asked for on the screen, and not there now (not yet, or minimised)
        Exposed, // on the screen: what is painted shows
        Closed,  // closed, or destroyed by another client
    };
    enum class Pointer {
        Disabled, // the window takes no mouse input
        Up,
        Pressed, // the left button went down in the window and is not up yet
    };

    platform::Outcome open_display();
    platform::WindowStage stage() const;
    platform::Outcome require_window(std::string const& step) const;
    // Lets go of the window, gone already or just destroyed, and all that belongs to it.
    void forget_window();

    // The event loop's rounds.
    bool finished() const override { return m_state == WindowState::Closed; }
    platform::Outcome dispatch(XEvent const& event) override;
    platform::Outcome after_events() override;
    platform::Outcome tick(platform::TimerId id) override;
    void before_sleep() override;

    std::optional<InstanceLock> m_lock; // held for the process's life
    std::unique_ptr<XDisplay> m_display;
    XWindow m_window;
    std::unique_ptr<WindowPainter> m_painter; // while the window is there
    EventLoop m_loop;
    platform::WindowEvents* m_events = nullptr; // while run_event_loop runs
    Atom m_wm_protocols = None;
    Atom m_wm_delete_window = None;
    platform::PixelSize m_client;
    WindowState m_state = WindowState::NotMade;
    Pointer m_pointer = Pointer::Disabled;
};

} // namespace platform::x11
