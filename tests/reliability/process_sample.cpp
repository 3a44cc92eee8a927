/*
 * Builds a snapshot of a running process from its status, schedstat and fd entries under /proc.
 * They are read one after another, so the values belong to slightly different moments. An absent
 * VmRSS, an unreadable run time or a failed directory walk gives an Error instead of a partial
 * sample.
 */
#include "process_sample.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace reliability {

namespace {

// The value of a "Name:   1234 kB" line of /proc/<pid>/status.
long status_kib(std::string const& status, std::string const& name) {
    // The leading newline ties the match to the start of a line; sample_process puts one before
    // the text so that the first line can match too.
    std::string key(1, '\n');
    key += name;
    key += ':';
    auto const at = status.find(key);
    if (at == std::string::npos)
        return -1;
    // Skips newline, name and colon, 7 characters for VmRSS; stol passes over the blanks and stops
    // before "kB".
    return std::stol(status.substr(at + name.size() + 2));
}

// A file that cannot be opened gives an empty string, which callers notice by the value they fail
// to find.
std::string read_text(std::string const& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

platform::Result<ProcessSample> sample_process(pid_t pid) {
    std::string const proc = "/proc/" + std::to_string(pid);
    std::string const step = "sampling process " + std::to_string(pid);
    ProcessSample sample;

    std::string status(1, '\n');
    status += read_text(proc + "/status");
    sample.resident_kib = status_kib(status, "VmRSS");
    sample.shared_memory_kib = status_kib(status, "RssShmem");
    if (sample.resident_kib < 0)
        return platform::Error{step, "no VmRSS in " + proc + "/status (has it ended?)"};

    // The scheduler's count of the time on a CPU, in nanoseconds.
    std::istringstream schedstat(read_text(proc + "/schedstat"));
    long long run_nanoseconds = 0;
    if (!(schedstat >> run_nanoseconds))
        return platform::Error{step, "unreadable " + proc + "/schedstat"};
    sample.cpu_time = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::nanoseconds{run_nanoseconds});

    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(proc + "/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++sample.open_files;
    if (error)
        return platform::Error{step, proc + "/fd: " + error.message()};
    return sample;
}

} // namespace reliability
