#pragma once

#include "platform/platform.h"
#include "platform/posix/event_timers.h"

#include <chrono>

namespace platform::wayland {

class WaylandDisplay;

// What the event loop serves, one round at a time: libwayland dispatches the events read so
// far to their objects' listeners; then after_events(), for what those left to report; then
// every timer due, each to tick(); then before_sleep(). The loop then sleeps until the next
// event or deadline. A failure ends the loop.
class LoopRounds : public posix::TimerTicks {
public:
    virtual platform::Outcome after_events() = 0;
    virtual platform::Outcome before_sleep() = 0;

protected:
    ~LoopRounds() = default;
};

// The one event loop: the window's timers, 1 to 16, and the compositor's connection, on which
// the process sleeps in ppoll until an event comes or the earliest timer is due.
class EventLoop {
public:
    // The window's timers, which the loop ticks.
    posix::EventTimers& timers() { return m_timers; }

    // Runs rounds until `rounds` has finished or fails, or the connection or the wait fails.
    platform::Outcome run(WaylandDisplay& display, LoopRounds& rounds);

private:
    platform::Outcome wait_for_events(WaylandDisplay& display);

    posix::EventTimers m_timers;
};

} // namespace platform::wayland
