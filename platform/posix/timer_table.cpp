/*
 * Keeps an interval and a deadline for each timer in a fixed array, and answers which timer is due
 * and when the next one will be. The current time comes in as an argument, so no method reads a
 * clock. After next_due() has named a timer, record_tick() must move its deadline on, or the same
 * timer would be named again.
 */
#include "platform/posix/timer_table.h"

#include <cassert>

namespace platform::posix {

TimerTable::Entry& TimerTable::entry(platform::TimerId id) {
    assert(is_frame_number(id));
    return m_entries[static_cast<std::size_t>(id - 1)];
}

TimerTable::Entry const& TimerTable::entry(platform::TimerId id) const {
    assert(is_frame_number(id));
    return m_entries[static_cast<std::size_t>(id - 1)];
}

void TimerTable::arm(platform::TimerId id, std::chrono::milliseconds interval, TimePoint now) {
    Entry& timer = entry(id);
    if (timer.armed)
        return;
    timer = {true, interval, now + interval};
}

void TimerTable::disarm(platform::TimerId id) {
    entry(id).armed = false;
}

void TimerTable::disarm_all() {
    for (Entry& timer : m_entries)
        timer.armed = false;
}

std::optional<platform::TimerId> TimerTable::next_due(TimePoint now) const {
    std::optional<platform::TimerId> due;
    TimePoint earliest = now;
    for (int id = 1; id <= frame_count; ++id) {
        Entry const& timer = entry(id);
        // The first match may fall exactly on `now`; after it only a strictly earlier deadline
        // wins.
        if (timer.armed && timer.deadline <= earliest && (!due || timer.deadline < earliest)) {
            due = id;
            earliest = timer.deadline;
        }
    }
    return due;
}

void TimerTable::record_tick(platform::TimerId id, TimePoint now) {
    Entry& timer = entry(id);
    // Counting from the deadline keeps lateness from adding up. With a 4000 ms interval and a
    // deadline at 10000, a tick at 10003 gives 14000; one at 15000 finds 14000 past and gives
    // 19000.
    timer.deadline += timer.interval;
    if (timer.deadline <= now)
        timer.deadline = now + timer.interval;
}

std::optional<TimePoint> TimerTable::earliest_deadline() const {
    std::optional<TimePoint> earliest;
    for (Entry const& timer : m_entries) {
        if (timer.armed && (!earliest || timer.deadline < *earliest))
            earliest = timer.deadline;
    }
    return earliest;
}

timespec monotonic_time(TimePoint time) {
    auto const since_boot =
        std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch());
    auto const seconds = std::chrono::duration_cast<std::chrono::seconds>(since_boot);
    // The remainder stays below one second, as timespec requires: 1.5 s becomes 1 and 500,000,000.
    return {static_cast<time_t>(seconds.count()),
            static_cast<long>((since_boot - seconds).count())};
}

} // namespace platform::posix
