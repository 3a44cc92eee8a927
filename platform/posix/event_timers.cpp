/*
 * Turns a table of timer deadlines into wake-ups of a sleeping event loop, by way of a single
 * timerfd. A round of the loop runs prepare_sleep(), the sleep itself, after_sleep() and
 * fire_due(). A system call that fails ends its method with an Error made from errno.
 */
#include "platform/posix/event_timers.h"

#include "platform/posix/trace.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace platform::posix {

using platform::Error;
using platform::Outcome;

void EventTimers::arm(platform::TimerId id, std::chrono::milliseconds interval) {
    if (!m_timers.armed(id))
        SLIDESHOW_TRACE_MARK(timer_started, id);
    m_timers.arm(id, interval, Clock::now());
}

Outcome EventTimers::fire_due(TimerTicks& ticks) {
    // Read once for the whole round: record_tick() moves a timer with a positive interval past
    // this moment, so the loop comes to an end.
    TimePoint const now = Clock::now();
    while (auto id = m_timers.next_due(now)) {
        SLIDESHOW_TRACE_MARK(tick_due, *id, m_timers.deadline(*id));
        SLIDESHOW_TRACE_MARK(tick_run, *id);
        // Recorded before the tick runs, so that a tick which disarms and re-arms its own timer
        // keeps the new deadline.
        m_timers.record_tick(*id, Clock::now());
        if (auto status = ticks.tick(*id); !status)
            return status;
        if (ticks.finished())
            break;
    }
    return Outcome::ok();
}

Outcome EventTimers::prepare_sleep() {
    if (!m_wake) {
        m_wake = UniqueFd(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
        if (!m_wake)
            return Error{"creating the timer", std::strerror(errno)};
    }
    itimerspec wake{}; // all zero: disarmed, sleep until an event comes
    if (auto deadline = m_timers.earliest_deadline())
        wake.it_value = monotonic_time(*deadline);
    // As the time is absolute, a deadline already past expires at once.
    if (::timerfd_settime(m_wake.get(), TFD_TIMER_ABSTIME, &wake, nullptr) != 0)
        return Error{"setting the timer", std::strerror(errno)};
    return Outcome::ok();
}

Outcome EventTimers::after_sleep(short wake_events) {
    if ((wake_events & POLLIN) == 0)
        return Outcome::ok();
    std::uint64_t expirations = 0;
    // The descriptor does not block: with no expiration to read it gives EAGAIN, which is no
    // failure.
    if (::read(m_wake.get(), &expirations, sizeof expirations) < 0 && errno != EAGAIN)
        return Error{"reading the timer", std::strerror(errno)};
    return Outcome::ok();
}

} // namespace platform::posix
