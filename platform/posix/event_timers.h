#pragma once

#include "platform/platform.h"
#include "platform/posix/timer_table.h"
#include "platform/posix/unique_fd.h"

#include <chrono>

namespace platform::posix {

// What an event loop's timers serve: each due timer's tick, while the window is there.
class TimerTicks {
public:
    // The window is gone: no more ticks, and the loop returns.
    virtual bool finished() const = 0;
    virtual platform::Outcome tick(platform::TimerId id) = 0;

protected:
    ~TimerTicks() = default;
};

// The window's timers, 1 to frame_count, as an event loop that sleeps in ppoll keeps them:
// deadlines on the monotonic clock, and a timerfd among the loop's descriptors that wakes it
// at the earliest one. poll and select would stretch a timeout by up to 0.1 % of its length to
// merge wake-ups, which would make each 4 s tick 4 ms late; a timerfd expires at its deadline.
class EventTimers {
public:
    // Starts the countdown of a disarmed timer now; an armed one keeps its deadline.
    void arm(platform::TimerId id, std::chrono::milliseconds interval);
    void disarm(platform::TimerId id) { m_timers.disarm(id); }
    void disarm_all() { m_timers.disarm_all(); }

    // Ticks each timer due now once, earliest deadline first, until `ticks` has finished or
    // fails; one that falls due while the ticks run ticks on the next round, after the events
    // that came meanwhile.
    platform::Outcome fire_due(TimerTicks& ticks);

    // Sets the wake-up to the earliest deadline, or to none while no timer is armed: just
    // before the loop sleeps, with wake_fd() among its descriptors.
    platform::Outcome prepare_sleep();
    int wake_fd() const { return m_wake.get(); }
    // After the sleep, with what ppoll gave for wake_fd(): an expired wake-up is consumed, so
    // that the next sleep does not end at once.
    platform::Outcome after_sleep(short wake_events);

private:
    TimerTable m_timers;
    UniqueFd m_wake; // made at the first sleep
};

} // namespace platform::posix
