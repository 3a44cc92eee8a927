/*
 * Alternates between handling X events and sleeping until the connection or the timers' descriptor
 * is ready. Each round drains the arrived events, then runs after_events(), the due timers and
 * before_sleep(), in that order. finished() is tested before each event and again before sleeping,
 * and the first failed outcome ends the loop and is returned.
 */
#include "platform/x11/event_loop.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <poll.h>

namespace platform::x11 {

using platform::Error;
using platform::Outcome;

Outcome EventLoop::run(XDisplay& display, EventDispatcher& dispatcher) {
    Display* const x = display.get();
    while (!dispatcher.finished()) {
        while (!dispatcher.finished() && XPending(x) > 0) {
            XEvent event;
            XNextEvent(x, &event);
            if (auto status = dispatcher.dispatch(event); !status)
                return status;
        }
        if (dispatcher.finished())
            break;
        if (auto status = dispatcher.after_events(); !status)
            return status;
        if (auto status = m_timers.fire_due(dispatcher); !status)
            return status;
        if (dispatcher.finished())
            break;
        dispatcher.before_sleep();
        if (auto status = wait_for_events(x); !status)
            return status;
    }
    return Outcome::ok();
}

Outcome EventLoop::wait_for_events(Display* x) {
    // Events Xlib has already read would never wake the poll below.
    if (XEventsQueued(x, QueuedAfterFlush) > 0)
        return Outcome::ok();
    if (auto status = m_timers.prepare_sleep(); !status)
        return status;
    std::array<pollfd, 2> waits{
        {{XConnectionNumber(x), POLLIN, 0}, {m_timers.wake_fd(), POLLIN, 0}}};
    // There is no timeout, since timers wake the poll through their own descriptor. An
    // interrupting signal is not a failure.
    if (::ppoll(waits.data(), waits.size(), nullptr, nullptr) < 0 && errno != EINTR)
        return Error{"waiting for events", std::strerror(errno)};
    return m_timers.after_sleep(waits[1].revents);
}

} // namespace platform::x11
