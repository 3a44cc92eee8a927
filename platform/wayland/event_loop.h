#pragma once

#include "platform/platform.h"
#include "platform/wayland/wayland_objects.h"
#include "platform/x11/timer_table.h"

#include <chrono>

namespace platform::wayland {

class WaylandDisplay;

// What the event loop serves, one round at a time: libwayland dispatches the events read so
// far to their objects' listeners; then after_events(), for what those left to report; then
// every timer due, each to tick(); then before_sleep(). The loop then sleeps until the next
// event or deadline. A failure ends the loop.
class LoopRounds {
public:
    // The window is gone: the loop returns.
    virtual bool finished() const = 0;
    virtual platform::Outcome after_events() = 0;
    virtual platform::Outcome tick(platform::TimerId id) = 0;
    virtual platform::Outcome before_sleep() = 0;

protected:
    ~LoopRounds() = default;
};

// The one event loop: the window's timers, 1 to 16, and the compositor's connection, on which
// the process sleeps in ppoll until an event comes or the earliest timer is due.
class EventLoop {
public:
    // Starts the countdown of a disarmed timer now; an armed one keeps its deadline.
    void arm_timer(platform::TimerId id, std::chrono::milliseconds interval);
    void disarm_timer(platform::TimerId id) { m_timers.disarm(id); }
    void disarm_all_timers() { m_timers.disarm_all(); }

    // Runs rounds until `rounds` has finished or fails, or the connection or the wait fails.
    platform::Outcome run(WaylandDisplay& display, LoopRounds& rounds);

private:
    platform::Outcome fire_due_timers(LoopRounds& rounds);
    platform::Outcome wait_for_events(WaylandDisplay& display);

    x11::TimerTable m_timers;
    UniqueFd m_wake_timer; // a timerfd set to the earliest timer deadline while waiting
};

} // namespace platform::wayland
