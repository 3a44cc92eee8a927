#pragma once

#include "platform/platform.h"

#include <array>
#include <chrono>
#include <optional>
#include <time.h>

namespace platform::posix {

using Clock = std::chrono::steady_clock; // CLOCK_MONOTONIC: immune to changes of the wall clock
using TimePoint = Clock::time_point;

// The window's timers, 1 to frame_count, as deadlines on the monotonic clock. The event loop sleeps
// until the earliest one and then ticks every timer that is due.
class TimerTable {
public:
    // Starts the countdown of a disarmed timer; an armed one keeps its deadline.
    void arm(platform::TimerId id, std::chrono::milliseconds interval, TimePoint now);
    void disarm(platform::TimerId id);
    void disarm_all();
    bool armed(platform::TimerId id) const { return entry(id).armed; }
    TimePoint deadline(platform::TimerId id) const { return entry(id).deadline; }

    // The armed timer with the earliest deadline at or before `now` (the lowest id among
    // equals), if any.
    std::optional<platform::TimerId> next_due(TimePoint now) const;

    // Records a tick of a due timer: it stays armed, due one interval after its deadline.
    // Ticks missed while the process could not run are dropped, not made up in a burst: a
    // timer that fell behind is next due one interval from `now`.
    void record_tick(platform::TimerId id, TimePoint now);

    // The earliest deadline of all armed timers; none when no timer is armed.
    std::optional<TimePoint> earliest_deadline() const;

private:
    struct Entry {
        bool armed = false;
        std::chrono::milliseconds interval{};
        TimePoint deadline{};
    };

    Entry& entry(platform::TimerId id);
    Entry const& entry(platform::TimerId id) const;

    std::array<Entry, frame_count> m_entries{};
};

// `time` as an absolute CLOCK_MONOTONIC time, the clock steady_clock reads.
timespec monotonic_time(TimePoint time);

} // namespace platform::posix
