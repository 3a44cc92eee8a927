#pragma once

// Timestamps for the benchmarks' trace build (CMake option SLIDESHOW_TRACE). Each mark goes
// into a fixed array in memory, and the whole array is written to standard error when the
// program ends normally. In every other build the macros compile to nothing.

#ifdef SLIDESHOW_TRACE

#include <chrono>
#include <cstdint>

namespace platform::posix::trace {

enum class Mark : std::uint8_t {
    main_entered,
    lock_taken,
    display_opened,
    window_created,
    picture_begun,   // detail: picture id
    picture_decoded, // detail: picture id; with decoding threads, the picture is queued, and
                     // the sixteenth's mark comes when all are decoded
    window_shown,
    first_exposure,
    timer_started, // detail: timer id; time: when its countdown began
    tick_due,      // detail: timer id; time: its deadline
    tick_run,      // detail: timer id
    painted,       // detail: pixels drawn (filled and put); time: after the flush
    paint_rects,   // detail: rectangles drawn
};

// Records `mark` at `time` on the monotonic clock, with the process's CPU time now (its
// decoding threads' included).
void record(Mark mark, std::int64_t detail, std::chrono::steady_clock::time_point time);
void record(Mark mark, std::int64_t detail = 0);

} // namespace platform::posix::trace

// SLIDESHOW_TRACE_MARK(tick_run, id) records Mark::tick_run with detail `id`, now.
#define SLIDESHOW_TRACE_MARK(mark, ...)                                                            \
    ::platform::posix::trace::record(::platform::posix::trace::Mark::mark __VA_OPT__(, )           \
                                         __VA_ARGS__)

#else

#define SLIDESHOW_TRACE_MARK(mark, ...) static_cast<void>(0)

#endif
