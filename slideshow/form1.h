#pragma once

#include "platform/platform.h"
#include "slideshow/frame_sequencer.h"
#include "slideshow/picture_set.h"

#include <memory>

namespace slideshow {

// The window's stored client rectangle, in twips: 863 x 693 pixels at 96 dpi, placed at
// (104, 40) on the screen.
inline constexpr int form_left_twips = 1560;
inline constexpr int form_top_twips = 600;
inline constexpr int form_width_twips = 12945;
inline constexpr int form_height_twips = 10395;
inline constexpr std::string_view form_title = "Slideshow";

// The window's client rectangle on the screen at `dpi`.
constexpr platform::PixelRect form_client_rect(int dpi) {
    return {twips_to_pixels(form_left_twips, dpi), twips_to_pixels(form_top_twips, dpi),
            twips_to_pixels(form_width_twips, dpi), twips_to_pixels(form_height_twips, dpi)};
}

// The slideshow's only window. It owns the sixteen picture slots and frame timers for its
// whole life and is driven by its event steps: the load step, the timer ticks, the click on
// its background and the close request.
class Form1 final : public platform::WindowEvents {
public:
    // Creates the window, its timers (all armed), its slots (pictures decoded), then runs
    // the load step. The window is not yet on screen.
    static platform::Result<std::unique_ptr<Form1>> create(platform::Platform& platform);

    Form1(Form1 const&) = delete;
    Form1& operator=(Form1 const&) = delete;

    // Puts the window on screen; returns at once.
    platform::Outcome show();

    platform::Outcome on_timer(platform::TimerId id) override;
    platform::Outcome on_press(platform::PixelPoint point) override;
    platform::Outcome on_release(platform::PixelPoint point) override;
    platform::Outcome on_close_request() override;
    // Lays the window out again in its twips at `dpi`: the client area's size and the
    // pictures' places follow, the pictures keep their size.
    platform::Outcome on_dpi_change(int dpi) override;

    PictureSlot const& slot(int frame) const { return m_slots[frame_index(frame)]; }
    FrameTimer const& timer(int frame) const { return m_timers[frame_index(frame)]; }
    platform::PixelRect client() const { return m_client; }
    bool enabled() const { return m_enabled; }
    bool closed() const { return m_closed; }

    // Whether a point of the client area is background: no visible picture covers it.
    bool is_background(platform::PixelPoint point) const;

private:
    explicit Form1(platform::Platform& platform);

    platform::Outcome create_window(int dpi);
    platform::Outcome create_timers();
    platform::Outcome create_slots(int dpi);
    platform::Outcome load();
    platform::Outcome unload();

    platform::Platform& m_platform;
    PictureSlots m_slots{};
    FrameTimers m_timers{};
    FrameSequencer m_sequencer;
    platform::PixelRect m_client; // client area in screen pixels; after a change of DPI, its
                                  // size is the new one and its place the system's
    bool m_enabled = false;
    bool m_closed = false;
    bool m_pressed_on_background = false; // the button went down on the background
};

} // namespace slideshow
