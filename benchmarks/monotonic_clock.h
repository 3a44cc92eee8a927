#pragma once

#include <cstdint>
#include <ctime>

namespace bench {

// Nanoseconds on CLOCK_MONOTONIC, the clock the program's trace and steady_clock use, so
// that times taken in different processes compare directly.
inline std::int64_t monotonic_ns() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// Sleeps until `deadline_ns` on CLOCK_MONOTONIC; returns at once when it has passed.
inline void sleep_until_ns(std::int64_t deadline_ns) {
    timespec const deadline{static_cast<time_t>(deadline_ns / 1'000'000'000),
                            static_cast<long>(deadline_ns % 1'000'000'000)};
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0) {
    }
}

inline double to_ms(std::int64_t ns) {
    return static_cast<double>(ns) / 1e6;
}

} // namespace bench
