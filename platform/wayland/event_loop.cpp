#include "platform/wayland/event_loop.h"

#include "platform/wayland/wayland_display.h"
#include "platform/x11/trace.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <wayland-client.h>

namespace platform::wayland {

using platform::Error;
using platform::Outcome;
using x11::Clock;
using x11::TimePoint;

namespace {

constexpr char const* waiting_step = "waiting for events";

} // namespace

void EventLoop::arm_timer(platform::TimerId id, std::chrono::milliseconds interval) {
    if (!m_timers.armed(id))
        SLIDESHOW_TRACE_MARK(timer_started, id);
    m_timers.arm(id, interval, Clock::now());
}

Outcome EventLoop::run(WaylandDisplay& display, LoopRounds& rounds) {
    // poll and select stretch a timeout by up to 0.1 % of its length to merge wake-ups, which
    // would make each 4 s tick 4 ms late; a timerfd expires at its deadline.
    if (!m_wake_timer) {
        m_wake_timer = UniqueFd(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
        if (!m_wake_timer)
            return Error{"creating the timer", std::strerror(errno)};
    }
    while (!rounds.finished()) {
        if (wl_display_dispatch_pending(display.get()) < 0)
            return display.failure(waiting_step);
        if (rounds.finished())
            break;
        if (auto status = rounds.after_events(); !status)
            return status;
        if (auto status = fire_due_timers(rounds); !status)
            return status;
        if (rounds.finished())
            break;
        if (auto status = rounds.before_sleep(); !status)
            return status;
        if (auto status = wait_for_events(display); !status)
            return status;
    }
    return Outcome::ok();
}

Outcome EventLoop::fire_due_timers(LoopRounds& rounds) {
    // Each timer due now ticks once, earliest deadline first; one that falls due while the
    // handlers run ticks on the next round, after the events that came meanwhile.
    TimePoint const now = Clock::now();
    while (auto id = m_timers.next_due(now)) {
        SLIDESHOW_TRACE_MARK(tick_due, *id, m_timers.deadline(*id));
        SLIDESHOW_TRACE_MARK(tick_run, *id);
        m_timers.record_tick(*id, Clock::now());
        if (auto status = rounds.tick(*id); !status)
            return status;
        if (rounds.finished())
            break;
    }
    return Outcome::ok();
}

Outcome EventLoop::wait_for_events(WaylandDisplay& display) {
    wl_display* const wayland = display.get();
    // Events already read and queued would never wake the poll below: the next round
    // dispatches them first.
    if (wl_display_prepare_read(wayland) != 0)
        return Outcome::ok();
    bool unsent = wl_display_flush(wayland) < 0 && errno == EAGAIN;
    if (auto status = display.check(waiting_step); !status) {
        wl_display_cancel_read(wayland);
        return status;
    }
    itimerspec wake{}; // all zero: disarmed, sleep until an event comes
    if (auto deadline = m_timers.earliest_deadline())
        wake.it_value = x11::monotonic_time(*deadline);
    if (::timerfd_settime(m_wake_timer.get(), TFD_TIMER_ABSTIME, &wake, nullptr) != 0) {
        wl_display_cancel_read(wayland);
        return Error{"setting the timer", std::strerror(errno)};
    }
    auto const connection_events = static_cast<short>(POLLIN | (unsent ? POLLOUT : 0));
    std::array<pollfd, 2> waits{
        {{wl_display_get_fd(wayland), connection_events, 0}, {m_wake_timer.get(), POLLIN, 0}}};
    if (::ppoll(waits.data(), waits.size(), nullptr, nullptr) < 0 && errno != EINTR) {
        wl_display_cancel_read(wayland);
        return Error{waiting_step, std::strerror(errno)};
    }
    // A closed connection reads as readable: reading then fails, and says why.
    if ((waits[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        if (wl_display_read_events(wayland) < 0)
            return display.failure(waiting_step);
    } else {
        wl_display_cancel_read(wayland);
    }
    if ((waits[0].revents & POLLOUT) != 0) {
        if (auto status = display.flush(waiting_step); !status)
            return status;
    }
    if ((waits[1].revents & POLLIN) != 0) {
        std::uint64_t expirations = 0; // consumed so that the next poll does not see it
        if (::read(m_wake_timer.get(), &expirations, sizeof expirations) < 0 && errno != EAGAIN)
            return Error{"reading the timer", std::strerror(errno)};
    }
    return Outcome::ok();
}

} // namespace platform::wayland
