#pragma once

#include "platform/result.h"

#include <chrono>
#include <sys/types.h>

namespace reliability {

// What /proc tells about a running process at one moment.
struct ProcessSample {
    long resident_kib = 0;                 // VmRSS
    long shared_memory_kib = 0;            // RssShmem: touched pages of shared memory
    std::chrono::microseconds cpu_time{0}; // on a CPU so far, user and system
    int open_files = 0;                    // entries of /proc/<pid>/fd
};

platform::Result<ProcessSample> sample_process(pid_t pid);

} // namespace reliability
