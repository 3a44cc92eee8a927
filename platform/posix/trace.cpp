/*
 * Collects timestamped marks in a static array and prints them from the destructor of the static
 * recorder. Both forms of record() build an Entry and hand it to add(); they differ in where the
 * monotonic time comes from. Marks are neither formatted nor written while the program runs, which
 * keeps the cost of taking one small. add() takes no lock, so calls must not overlap between
 * threads.
 */
#include "platform/posix/trace.h"

#include <array>
#include <cstdio>
#include <ctime>

namespace platform::posix::trace {

namespace {

// Indexed by the value of a Mark: the names must stay in the order of the enumerators, one for
// each.
constexpr std::array<char const*, 13> mark_names{
    "main_entered",    "lock_taken",   "display_opened", "window_created", "picture_begun",
    "picture_decoded", "window_shown", "first_exposure", "timer_started",  "tick_due",
    "tick_run",        "painted",      "paint_rects",
};

struct Entry {
    Mark mark;
    std::int64_t detail;
    std::int64_t monotonic_ns;
    std::int64_t cpu_ns;
};

std::int64_t nanoseconds(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    // Widened before the multiplication, so that the product is computed in 64 bits whatever the
    // size of time_t.
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// Room for an hour of ticks; later marks are dropped and counted.
class Recorder {
public:
    ~Recorder() {
        for (std::size_t i = 0; i < m_count; ++i) {
            Entry const& entry = m_entries[i];
            std::fprintf(stderr, "trace %s %lld %lld %lld\n",
                         mark_names[static_cast<std::size_t>(entry.mark)],
                         static_cast<long long>(entry.detail),
                         static_cast<long long>(entry.monotonic_ns),
                         static_cast<long long>(entry.cpu_ns));
        }
        // Has the same columns as a mark's line, with the count in place of the detail.
        if (m_dropped > 0)
            std::fprintf(stderr, "trace dropped %zu 0 0\n", m_dropped);
    }

    void add(Entry const& entry) {
        if (m_count < m_entries.size())
            m_entries[m_count++] = entry;
        else
            ++m_dropped;
    }

private:
    std::array<Entry, 16384> m_entries{};
    std::size_t m_count = 0;
    std::size_t m_dropped = 0;
};

Recorder recorder;

} // namespace

void record(Mark mark, std::int64_t detail, std::chrono::steady_clock::time_point time) {
    auto const since_boot =
        std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    recorder.add({mark, detail, static_cast<std::int64_t>(since_boot),
                  nanoseconds(CLOCK_PROCESS_CPUTIME_ID)});
}

void record(Mark mark, std::int64_t detail) {
    recorder.add(
        {mark, detail, nanoseconds(CLOCK_MONOTONIC), nanoseconds(CLOCK_PROCESS_CPUTIME_ID)});
}

} // namespace platform::posix::trace
