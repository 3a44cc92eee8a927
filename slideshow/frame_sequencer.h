#pragma once

#include "platform/platform.h"
#include "slideshow/picture_set.h"

#include <array>
#include <chrono>
#include <string_view>

namespace slideshow {

inline constexpr std::chrono::milliseconds frame_interval{4000};

// One timer of the frame chain; timer k belongs to frame k.
struct FrameTimer {
    std::string_view name;
    std::chrono::milliseconds interval = frame_interval;
    bool armed = false;
};

using PictureSlots = std::array<PictureSlot, frame_count>;
using FrameTimers = std::array<FrameTimer, frame_count>;

// Sets slot `frame` shown or hidden, on screen and in the slot.
platform::Outcome set_slot_visible(platform::Platform& platform, PictureSlot& slot, bool visible);

// Arms or disarms a timer, on the platform and in the timer.
platform::Outcome set_timer_armed(platform::Platform& platform, FrameTimer& timer,
                                  platform::TimerId id, bool armed);

// The chain of sixteen timers that shows one picture at a time. Its whole state is which
// timer is armed; the visible picture follows from it.
class FrameSequencer {
public:
    FrameSequencer(platform::Platform& platform, PictureSlots& slots, FrameTimers& timers)
        : m_platform(platform), m_slots(slots), m_timers(timers) {}

    // Arms timer 1 (whose countdown, running since its creation, goes on), then disarms
    // timers 2 to 16 in ascending order.
    platform::Outcome start();

    // Timer `frame` ticked: one pass over all sixteen frames makes its picture the only
    // visible one and arms only the next frame's timer.
    platform::Outcome tick(int frame);

private:
    platform::Platform& m_platform;
    PictureSlots& m_slots;
    FrameTimers& m_timers;
};

} // namespace slideshow
