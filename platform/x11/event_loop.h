#pragma once

#include "platform/platform.h"
#include "platform/posix/event_timers.h"
#include "platform/x11/x_display.h"

#include <chrono>

namespace platform::x11 {

// What the event loop serves, one round at a time: the X events read so far, each to
// dispatch(); then after_events(); then every timer due, each to tick(); then before_sleep().
// The loop then sleeps until the next event or deadline. A failure ends the loop.
class EventDispatcher : public posix::TimerTicks {
public:
    virtual platform::Outcome dispatch(XEvent const& event) = 0;
    virtual platform::Outcome after_events() = 0;
    virtual void before_sleep() = 0;

protected:
    ~EventDispatcher() = default;
};

// The one event loop: the window's timers, 1 to 16, and the X connection, on which the process
// sleeps in ppoll until an event comes or the earliest timer is due.
class EventLoop {
public:
    // The window's timers, which the loop ticks.
    posix::EventTimers& timers() { return m_timers; }

    // Runs rounds until `dispatcher` has finished or fails, or the wait fails.
    platform::Outcome run(XDisplay& display, EventDispatcher& dispatcher);

private:
    platform::Outcome wait_for_events(Display* x);

    posix::EventTimers m_timers;
};

} // namespace platform::x11
