#pragma once

#include "platform/platform.h"
#include "platform/x11/picture_store.h"
#include "platform/x11/single_instance.h"
#include "platform/x11/timer_table.h"
#include "platform/x11/unique_handle.h"
#include "platform/x11/x_display.h"
#include "platform/x11/x_resources.h"

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace platform::x11 {

// The platform on a Linux desktop: a window on the X server (Xlib), pictures decoded by
// TurboJPEG, one event loop that sleeps in ppoll on the X connection until the next event or
// timer deadline, and a lock file for the single instance.
class X11Platform final : public platform::Platform {
public:
    X11Platform() = default;
    X11Platform(X11Platform const&) = delete;
    X11Platform& operator=(X11Platform const&) = delete;
    ~X11Platform() override;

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
    struct PictureState {
        platform::PixelRect rect; // in client pixels
        bool visible = false;
    };

    platform::Status open_display();
    platform::Status finish_pictures();
    platform::Status require_window(std::string const& step) const;
    platform::Status dispatch(XEvent const& event, platform::WindowEvents& events);
    platform::Status fire_due_timers(platform::WindowEvents& events);
    platform::Status wait_for_events();
    // Lets go of the window, gone already or just destroyed, and all that belongs to it.
    void forget_window();
    void mark_dirty(platform::PixelRect rect);
    void mark_cleared(platform::PixelRect rect);
    void paint();

    std::optional<InstanceLock> m_lock; // held for the process's life
    std::unique_ptr<XDisplay> m_display;
    XWindow m_window;
    XGc m_gc;
    std::unique_ptr<PictureStore> m_pictures;
    Atom m_wm_protocols = None;
    Atom m_wm_delete_window = None;
    unsigned long m_background_pixel = 0;
    platform::PixelSize m_client;
    std::array<PictureState, frame_count> m_picture_states{};
    std::vector<platform::PixelRect> m_dirty;   // client areas to repaint
    std::vector<platform::PixelRect> m_cleared; // exposed areas, black already: pictures only
    TimerTable m_timers;
    UniqueFd m_wake_timer;  // a timerfd set to the earliest timer deadline while waiting
    bool m_pressed = false; // the left button went down in the window and is not up yet
    bool m_input_enabled = false;
    bool m_shown = false;
    bool m_exposed = false;            // the server has shown the window: painting now shows
    bool m_pictures_on_server = false; // in the server's pixmaps, since the first paint
    bool m_closed = false;
};

} // namespace platform::x11
