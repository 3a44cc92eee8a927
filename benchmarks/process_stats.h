#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace bench {

// What the kernel counts for a running process.
struct ProcessStats {
    std::int64_t cpu_ns = 0;             // time on a CPU, user and system, of all its threads
    std::int64_t voluntary_switches = 0; // times its live threads went to sleep
};

std::optional<ProcessStats> read_process_stats(pid_t pid);

// The resident set now, in kilobytes: all of it (VmRSS), or only its private anonymous
// memory (RssAnon), which leaves out shared memory that another process owns too.
std::optional<std::int64_t> resident_kb(pid_t pid);
std::optional<std::int64_t> anonymous_kb(pid_t pid);

// Resident kilobytes of each kind of mapping, from /proc/<pid>/smaps: the executable and each
// library by file name, System V shared memory as "[shm]", "[heap]", "[stack]", and all other
// anonymous memory as "[anon]"; in the order first met.
std::vector<std::pair<std::string, std::int64_t>> resident_by_mapping(pid_t pid);

// The totals of /proc/<pid>/smaps_rollup, in kilobytes: Rss, Pss, Anonymous and the others.
std::vector<std::pair<std::string, std::int64_t>> resident_summary(pid_t pid);

// The only child of `pid`, once it has one: the program under /usr/bin/time.
std::optional<pid_t> only_child(pid_t pid);

} // namespace bench
