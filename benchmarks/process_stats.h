#pragma once

#include <cstdint>
#include <optional>
#include <sys/types.h>

namespace bench {

// What the kernel counts for a running process, summed over its threads.
struct ProcessStats {
    std::int64_t cpu_ns = 0;             // time on a CPU, user and system (schedstat)
    std::int64_t voluntary_switches = 0; // times it went to sleep
};

std::optional<ProcessStats> read_process_stats(pid_t pid);

// The resident set now, in kilobytes: all of it (VmRSS), or only its private anonymous
// memory (RssAnon), which leaves out shared memory that another process owns too.
std::optional<std::int64_t> resident_kb(pid_t pid);
std::optional<std::int64_t> anonymous_kb(pid_t pid);

// The only child of `pid`, once it has one: the program under /usr/bin/time.
std::optional<pid_t> only_child(pid_t pid);

} // namespace bench
