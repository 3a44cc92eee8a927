/*
 * Builds the slideshow window in fixed stages and then answers the platform's events for it.
 * Creation opens the window, arms the timers, decodes the pictures and runs the load step, and the
 * first failure ends it and is handed to the caller. Timer ticks go to the sequencer, which works
 * on the same slot and timer tables that hit-testing and closing use here. Once closing succeeds,
 * the closed flag makes later events do nothing.
 */
#include "slideshow/form1.h"

#include <string>
#include <utility>

namespace slideshow {

using platform::Error;
using platform::Outcome;
using platform::PixelPoint;
using platform::Result;

namespace {

constexpr std::array<std::string_view, frame_count> timer_names{
    "Timer1", "Timer2",  "Timer3",  "Timer4",  "Timer5",  "Timer6",  "Timer7",  "Timer8",
    "Timer9", "Timer10", "Timer11", "Timer12", "Timer13", "Timer14", "Timer15", "Timer16",
};

constexpr platform::Rgb black{0, 0, 0};

} // namespace

// The sequencer keeps references to this object's own slot and timer arrays, so a Form1 must stay
// where it was built.
Form1::Form1(platform::Platform& platform)
    : m_platform(platform), m_sequencer(platform, m_slots, m_timers) {}

Result<std::unique_ptr<Form1>> Form1::create(platform::Platform& platform) {
    std::unique_ptr<Form1> form(new Form1(platform));
    auto dpi = platform.screen_dpi();
    if (!dpi)
        return dpi.error();
    if (auto status = form->create_window(*dpi); !status)
        return status.error();
    if (auto status = form->create_timers(); !status)
        return status.error();
    if (auto status = form->create_slots(*dpi); !status)
        return status.error();
    // Must follow create_slots: load addresses pictures by the ids stored in the slots, which are
    // 0 until then.
    if (auto status = form->load(); !status)
        return status.error();
    return form;
}

Outcome Form1::create_window(int dpi) {
    m_client = form_client_rect(dpi);
    return m_platform.create_window({form_title, m_client, black, embedded_icon()});
}

// Timers are created armed, so timer 1's countdown runs from the window's creation.
Outcome Form1::create_timers() {
    for (int frame = 1; frame <= frame_count; ++frame) {
        FrameTimer& timer = m_timers[frame_index(frame)];
        timer.name = timer_names[frame_index(frame)];
        // The frame number doubles as the timer id, which is why on_timer can hand its id straight
        // to the sequencer.
        if (auto status = set_timer_armed(m_platform, timer, frame, true); !status)
            return status;
    }
    return Outcome::ok();
}

Outcome Form1::create_slots(int dpi) {
    for (int frame = 1; frame <= frame_count; ++frame) {
        SlotLayout const& layout = picture_layout[frame_index(frame)];
        PictureSlot& slot = m_slots[frame_index(frame)];
        slot = {layout.name, frame, {}, false};
        PixelPoint const origin = picture_origin(frame, dpi);
        auto size = m_platform.create_picture(frame, embedded_picture(frame), origin);
        if (!size)
            return size.error();
        // Compares sizes without regard to dpi: Image1 is stored as 3375 x 7005 twips, so its
        // picture must decode to 225 x 467 pixels.
        if (*size != stored_picture_size(layout)) {
            auto const expected = stored_picture_size(layout);
            return Error{"decoding picture " + std::to_string(frame),
                         "it is " + std::to_string(size->width) + "x" +
                             std::to_string(size->height) + " pixels, not " +
                             std::to_string(expected.width) + "x" +
                             std::to_string(expected.height)};
        }
        slot.pixels = {origin.x, origin.y, size->width, size->height};
    }
    return Outcome::ok();
}

Outcome Form1::load() {
    for (int frame = 1; frame <= frame_count; ++frame) {
        // Picture 1 is shown here already, so timer 1's first tick only shows it again and arms
        // timer 2; the first visible change comes with timer 2's tick.
        if (auto status = set_slot_visible(m_platform, m_slots[frame_index(frame)], frame == 1);
            !status)
            return status;
    }
    if (auto status = m_sequencer.start(); !status)
        return status;
    if (auto status = m_platform.set_window_input(platform::InputState::Enabled); !status)
        return status;
    // Set last, so presses and releases are ignored until every load step has succeeded.
    m_enabled = true;
    return Outcome::ok();
}

Outcome Form1::show() {
    return m_platform.show_window();
}

Outcome Form1::on_timer(platform::TimerId id) {
    // A tick handled after closing would show a picture and arm the next timer again.
    if (m_closed)
        return Outcome::ok();
    return m_sequencer.tick(id);
}

bool Form1::is_background(PixelPoint point) const {
    // Points are relative to the client area while m_client's x and y are a place on the screen,
    // so the test area starts at 0, 0.
    platform::PixelRect const area{0, 0, m_client.width, m_client.height};
    if (!area.contains(point))
        return false;
    for (PictureSlot const& slot : m_slots) {
        if (slot.visible && slot.pixels.contains(point))
            return false;
    }
    return true;
}

// Only a press and release both on the background close the window, each judged by what
// was visible when it happened; a click that lands on the visible picture belongs to it and
// does nothing.
Outcome Form1::on_press(PixelPoint point) {
    m_pressed_on_background = m_enabled && !m_closed && is_background(point);
    return Outcome::ok();
}

Outcome Form1::on_release(PixelPoint point) {
    // Clears the flag before any return, so one press can serve at most one release.
    bool const pressed_on_background = std::exchange(m_pressed_on_background, false);
    if (!m_enabled || m_closed)
        return Outcome::ok();
    if (pressed_on_background && is_background(point))
        return unload();
    return Outcome::ok();
}

Outcome Form1::on_close_request() {
    if (m_closed)
        return Outcome::ok();
    return unload();
}

// Recomputes from the twips, not from the current pixels, so rounding does not build up over
// repeated changes. At 144 dpi the client area becomes 1295 x 1040 pixels, from 1294.5 x 1039.5.
Outcome Form1::on_dpi_change(int dpi) {
    if (m_closed)
        return Outcome::ok();
    platform::PixelRect const client = form_client_rect(dpi);
    platform::PixelSize const size{client.width, client.height};
    if (auto status = m_platform.resize_client_area(size); !status)
        return status;
    m_client.width = size.width;
    m_client.height = size.height;
    for (int frame = 1; frame <= frame_count; ++frame) {
        PixelPoint const origin = picture_origin(frame, dpi);
        if (auto status = m_platform.move_picture(frame, origin); !status)
            return status;
        platform::PixelRect& pixels = m_slots[frame_index(frame)].pixels;
        pixels.x = origin.x;
        pixels.y = origin.y;
    }
    return Outcome::ok();
}

Outcome Form1::unload() {
    // If closing fails, nothing is marked closed and a later close request tries again.
    if (auto status = m_platform.close_window(); !status)
        return status;
    m_closed = true;
    for (PictureSlot& slot : m_slots)
        slot.visible = false;
    for (FrameTimer& timer : m_timers)
        timer.armed = false;
    return Outcome::ok();
}

} // namespace slideshow
