/*
 * Alternates between serving what has arrived and sleeping until there is more. run() dispatches
 * queued events, lets the rounds react, fires the timers due and only then calls
 * wait_for_events(), which reads new events into the queue without dispatching them: that is left
 * to the next round. Any failed step ends the loop with its error.
 */
#include "platform/wayland/event_loop.h"

#include "platform/wayland/wayland_display.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <wayland-client.h>

namespace platform::wayland {

using platform::Error;
using platform::Outcome;

namespace {

constexpr char const* waiting_step = "waiting for events";

} // namespace

Outcome EventLoop::run(WaylandDisplay& display, LoopRounds& rounds) {
    while (!rounds.finished()) {
        if (wl_display_dispatch_pending(display.get()) < 0)
            return display.failure(waiting_step);
        // Asked again after each step that runs listeners or ticks, since these may finish the
        // rounds; sleeping then could last for ever.
        if (rounds.finished())
            break;
        if (auto status = rounds.after_events(); !status)
            return status;
        if (auto status = m_timers.fire_due(rounds); !status)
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

// After wl_display_prepare_read succeeds, every way out must either read or cancel, or another
// reader of this connection would wait for this one.
Outcome EventLoop::wait_for_events(WaylandDisplay& display) {
    wl_display* const wayland = display.get();
    // Events already read and queued would never wake the poll below: the next round
    // dispatches them first.
    if (wl_display_prepare_read(wayland) != 0)
        return Outcome::ok();
    // EAGAIN means the socket is full: the rest is sent once the poll reports room.
    bool unsent = wl_display_flush(wayland) < 0 && errno == EAGAIN;
    if (auto status = display.check(waiting_step); !status) {
        wl_display_cancel_read(wayland);
        return status;
    }
    if (auto status = m_timers.prepare_sleep(); !status) {
        wl_display_cancel_read(wayland);
        return status;
    }
    auto const connection_events = static_cast<short>(POLLIN | (unsent ? POLLOUT : 0));
    std::array<pollfd, 2> waits{
        {{wl_display_get_fd(wayland), connection_events, 0}, {m_timers.wake_fd(), POLLIN, 0}}};
    // No timeout is given, as the timers wake the poll through their own descriptor. A signal is
    // no failure: no events are then reported, and the next round starts.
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
    return m_timers.after_sleep(waits[1].revents);
}

} // namespace platform::wayland
