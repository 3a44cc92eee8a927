#pragma once

#include "platform/result.h"

#include <chrono>
#include <optional>
#include <sys/types.h>

namespace kit {

// What /proc tells about a running process at one moment, summed over its threads.
struct ProcessSample {
    long resident_kib = 0;                // VmRSS
    long shared_memory_kib = 0;           // RssShmem: touched pages of shared memory
    long anonymous_kib = 0;               // RssAnon: private memory no other process shares
    std::chrono::nanoseconds cpu_time{0}; // on a CPU so far, user and system (schedstat)
    long voluntary_switches = 0;          // times it went to sleep
    int open_files = 0;                   // entries of /proc/<pid>/fd
};

platform::Result<ProcessSample> sample_process(pid_t pid);

// The only child of `pid`, once it has one: say, the program under /usr/bin/time.
std::optional<pid_t> only_child(pid_t pid);

} // namespace kit
