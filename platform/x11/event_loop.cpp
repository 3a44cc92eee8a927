#include "platform/x11/event_loop.h"

#include "platform/x11/trace.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace platform::x11 {

using platform::Error;
using platform::Outcome;

void EventLoop::arm_timer(platform::TimerId id, std::chrono::milliseconds interval) {
    if (!m_timers.armed(id))
        SLIDESHOW_TRACE_MARK(timer_started, id);
    m_timers.arm(id, interval, Clock::now());
}

void EventLoop::disarm_timer(platform::TimerId id) {
    m_timers.disarm(id);
}

void EventLoop::disarm_all_timers() {
    m_timers.disarm_all();
}

Outcome EventLoop::run(XDisplay& display, EventDispatcher& dispatcher) {
    // poll and select stretch a timeout by up to 0.1 % of its length to merge wake-ups, which
    // would make each 4 s tick 4 ms late; a timerfd expires at its deadline.
    if (!m_wake_timer) {
        m_wake_timer = UniqueFd(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
        if (!m_wake_timer)
            return Error{"creating the timer", std::strerror(errno)};
    }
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
        if (auto status = fire_due_timers(dispatcher); !status)
            return status;
        if (dispatcher.finished())
            break;
        dispatcher.before_sleep();
        if (auto status = wait_for_events(x); !status)
            return status;
    }
    return Outcome::ok();
}

Outcome EventLoop::fire_due_timers(EventDispatcher& dispatcher) {
    // Each timer due now ticks once, earliest deadline first; one that falls due while the
    // handlers run ticks on the next round, after the events that came meanwhile.
    TimePoint const now = Clock::now();
    while (auto id = m_timers.next_due(now)) {
        SLIDESHOW_TRACE_MARK(tick_due, *id, m_timers.deadline(*id));
        SLIDESHOW_TRACE_MARK(tick_run, *id);
        m_timers.record_tick(*id, Clock::now());
        if (auto status = dispatcher.tick(*id); !status)
            return status;
        if (dispatcher.finished())
            break;
    }
    return Outcome::ok();
}

Outcome EventLoop::wait_for_events(Display* x) {
    // Events Xlib has already read would never wake the poll below.
    if (XEventsQueued(x, QueuedAfterFlush) > 0)
        return Outcome::ok();
    itimerspec wake{}; // all zero: disarmed, sleep until an event comes
    if (auto deadline = m_timers.earliest_deadline())
        wake.it_value = monotonic_time(*deadline);
    if (::timerfd_settime(m_wake_timer.get(), TFD_TIMER_ABSTIME, &wake, nullptr) != 0)
        return Error{"setting the timer", std::strerror(errno)};
    std::array<pollfd, 2> waits{
        {{XConnectionNumber(x), POLLIN, 0}, {m_wake_timer.get(), POLLIN, 0}}};
    if (::ppoll(waits.data(), waits.size(), nullptr, nullptr) < 0 && errno != EINTR)
        return Error{"waiting for events", std::strerror(errno)};
    if ((waits[1].revents & POLLIN) != 0) {
        std::uint64_t expirations = 0; // consumed so that the next poll does not see it
        if (::read(m_wake_timer.get(), &expirations, sizeof expirations) < 0 && errno != EAGAIN)
            return Error{"reading the timer", std::strerror(errno)};
    }
    return Outcome::ok();
}

} // namespace platform::x11
