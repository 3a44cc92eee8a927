#pragma once

#include "platform/result.h"

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace kit {

// What /proc tells about a running process at one moment, summed over its threads.
struct ProcessSample {
    long resident_kib = 0;                // VmRSS
    long shared_memory_kib = 0;           // RssShmem: touched pages of shared memory
    long anonymous_kib = 0;               // RssAnon: private memory no other process shares
    std::chrono::nanoseconds cpu_time{0}; // on a CPU so far, user and system, of every thread
                                          // it has had, ended ones too
    long voluntary_switches = 0;          // times its live threads went to sleep
    int open_files = 0;                   // entries of /proc/<pid>/fd
};

platform::Result<ProcessSample> sample_process(pid_t pid);

// The process's CPU time so far, user and system, of every thread it has had, ended ones too
// (its CPU clock); nothing once it has ended or where it may not be read.
std::optional<std::chrono::nanoseconds> process_cpu_time(pid_t pid);

// Resident kilobytes of each kind of mapping, from /proc/<pid>/smaps: the executable and each
// library by file name, System V shared memory as "[shm]", "[heap]", "[stack]", and all other
// anonymous memory as "[anon]"; in the order first met.
std::vector<std::pair<std::string, long>> resident_by_mapping(pid_t pid);

// The totals of /proc/<pid>/smaps_rollup in kilobytes: Rss, Pss, Anonymous and the others.
std::vector<std::pair<std::string, long>> resident_summary(pid_t pid);

// The only child of `pid`, once it has one: say, the program under /usr/bin/time.
std::optional<pid_t> only_child(pid_t pid);

} // namespace kit
