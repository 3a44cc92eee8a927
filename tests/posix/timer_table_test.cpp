/*
 * Tests TimerTable with times passed in as arguments, so no test sleeps or reads a clock. Timers
 * are armed by id at offsets from a fixed start, then asked for the next due id or the earliest
 * deadline. One test checks how such a time becomes a timespec.
 */
#include "platform/posix/timer_table.h"

#include <gtest/gtest.h>

namespace platform::posix {
namespace {

using namespace std::chrono_literals;

TimePoint const start{std::chrono::seconds{1000}};

TEST(TimerTable, ArmingAnArmedTimerKeepsItsCountdown) {
    TimerTable timers;
    timers.arm(1, 4000ms, start);
    timers.arm(1, 4000ms, start + 3s); // must not restart
    EXPECT_EQ(timers.next_due(start + 3999ms), std::nullopt);
    // A restart would have moved the deadline to 7 s. A timer is due at the very instant of its
    // deadline, not just after it.
    EXPECT_EQ(timers.next_due(start + 4s), 1);

    timers.disarm(1);
    EXPECT_FALSE(timers.armed(1));
    EXPECT_EQ(timers.earliest_deadline(), std::nullopt);
    timers.arm(1, 4000ms, start + 5s); // disarmed: starts from zero
    EXPECT_EQ(timers.earliest_deadline(), start + 9s);
}

TEST(TimerTable, DueTimersComeEarliestDeadlineFirstThenLowestId) {
    TimerTable timers;
    timers.arm(5, 3000ms, start);
    timers.arm(2, 2000ms, start);
    timers.arm(9, 2000ms, start);
    // Due at 6 s, after now, so it stays out of the order despite its short interval.
    timers.arm(16, 1000ms, start + 5s);
    EXPECT_EQ(timers.earliest_deadline(), start + 2s);
    TimePoint const now = start + 3s;
    std::vector<int> order;
    while (auto id = timers.next_due(now)) {
        order.push_back(*id);
        // Ticking has to move the deadline past now, or next_due would return the same id for
        // ever.
        timers.record_tick(*id, now);
    }
    EXPECT_EQ(order, (std::vector<int>{2, 9, 5}));
}

TEST(TimerTable, TicksRepeatEachIntervalWithoutDriftAndDropMissedOnes) {
    TimerTable timers;
    timers.arm(3, 4000ms, start);
    // Handled a little late: the next deadline stays on the 4-second grid.
    timers.record_tick(3, start + 4010ms);
    EXPECT_TRUE(timers.armed(3));
    EXPECT_EQ(timers.earliest_deadline(), start + 8s);
    // Suspended for half a minute: one tick now, the next a whole interval later.
    timers.record_tick(3, start + 30s);
    // The grid would give 32 s; after missed ticks the interval counts from the handling instead:
    // 30 + 4.
    EXPECT_EQ(timers.earliest_deadline(), start + 34s);
}

TEST(TimerTable, DeadlinesBecomeExactMonotonicTimes) {
    struct Case {
        Clock::duration after_start;
        long seconds;
        long nanoseconds;
    };
    // start is 1000 s, so 1500us gives 1000 s and 1500000 ns. 999999999 is the largest nanosecond
    // part before a carry.
    Case const cases[] = {
        {4000ms, 1004, 0}, {1500us, 1000, 1500000}, {3s + 999999999ns, 1003, 999999999},
        {1ns, 1000, 1},    {0ns, 1000, 0},
    };
    for (Case const& c : cases) {
        timespec const when = monotonic_time(start + c.after_start);
        EXPECT_EQ(when.tv_sec, c.seconds) << c.after_start.count();
        EXPECT_EQ(when.tv_nsec, c.nanoseconds) << c.after_start.count();
    }
}

TEST(TimerTable, DisarmingAllLeavesNothingToWaitFor) {
    TimerTable timers;
    for (int id = 1; id <= frame_count; ++id)
        timers.arm(id, 4000ms, start);
    timers.disarm_all();
    EXPECT_EQ(timers.earliest_deadline(), std::nullopt);
    EXPECT_EQ(timers.next_due(start + 1h), std::nullopt);
}

} // namespace
} // namespace platform::posix
