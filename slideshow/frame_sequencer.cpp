/*
 * Advances the slideshow by having each timer's tick show its own picture and arm its successor.
 * Both helpers call the platform first and update the slot or timer record only on success, so a
 * failed call leaves that record as it was.
 */
#include "slideshow/frame_sequencer.h"

#include <string>

namespace slideshow {

using platform::Outcome;

Outcome set_slot_visible(platform::Platform& platform, PictureSlot& slot, bool visible) {
    auto const visibility = visible ? platform::Visibility::Shown : platform::Visibility::Hidden;
    if (auto status = platform.set_picture_visibility(slot.picture, visibility); !status)
        return status;
    slot.visible = visible;
    return Outcome::ok();
}

Outcome set_timer_armed(platform::Platform& platform, FrameTimer& timer, platform::TimerId id,
                        bool armed) {
    auto status = armed ? platform.arm_timer(id, timer.interval) : platform.disarm_timer(id);
    if (!status)
        return status;
    timer.armed = armed;
    return Outcome::ok();
}

Outcome FrameSequencer::start() {
    for (int frame = 1; frame <= frame_count; ++frame) {
        if (auto status =
                set_timer_armed(m_platform, m_timers[frame_index(frame)], frame, frame == 1);
            !status)
            return status;
    }
    return Outcome::ok();
}

Outcome FrameSequencer::tick(int frame) {
    if (!platform::is_frame_number(frame))
        return platform::Error{"handling a timer tick", "no frame timer " + std::to_string(frame)};
    // The chain wraps: after frame 16, 16 % 16 + 1 gives 1.
    int const armed_next = next_frame(frame);
    // On tick 3, picture 3 is shown and timer 4 armed, while the others, timer 3 included, are
    // hidden or disarmed. An error stops the pass, leaving earlier frames already changed.
    for (int j = 1; j <= frame_count; ++j) {
        if (auto status = set_slot_visible(m_platform, m_slots[frame_index(j)], j == frame);
            !status)
            return status;
        if (auto status = set_timer_armed(m_platform, m_timers[frame_index(j)], j, j == armed_next);
            !status)
            return status;
    }
    return Outcome::ok();
}

} // namespace slideshow
