#include "kit/process_stats.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kit {

namespace {

std::string read_text(std::string const& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The number of a "Name:   1234 kB" line of a /proc status file, or -1.
long status_field(std::string const& status, std::string const& name) {
    std::string const key = "\n" + name + ":";
    auto const at = ("\n" + status).find(key);
    if (at == std::string::npos)
        return -1;
    return std::stol(status.substr(at + name.size() + 1));
}

} // namespace

platform::Result<ProcessSample> sample_process(pid_t pid) {
    std::string const proc = "/proc/" + std::to_string(pid);
    std::string const step = "sampling process " + std::to_string(pid);
    ProcessSample sample;

    std::string const status = read_text(proc + "/status");
    sample.resident_kib = status_field(status, "VmRSS");
    sample.shared_memory_kib = status_field(status, "RssShmem");
    sample.anonymous_kib = status_field(status, "RssAnon");
    if (sample.resident_kib < 0)
        return platform::Error{step, "no VmRSS in " + proc + "/status (has it ended?)"};

    // The scheduler's count of the time on a CPU, in nanoseconds, per thread.
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(proc + "/task", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        std::istringstream schedstat(read_text(it->path() / "schedstat"));
        long long run_nanoseconds = 0;
        if (!(schedstat >> run_nanoseconds))
            continue; // the thread has just ended
        sample.cpu_time += std::chrono::nanoseconds{run_nanoseconds};
        sample.voluntary_switches +=
            std::max(0L, status_field(read_text(it->path() / "status"), "voluntary_ctxt_switches"));
    }
    if (error)
        return platform::Error{step, proc + "/task: " + error.message()};

    for (auto it = std::filesystem::directory_iterator(proc + "/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++sample.open_files;
    if (error)
        return platform::Error{step, proc + "/fd: " + error.message()};
    return sample;
}

std::optional<pid_t> only_child(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                       "/children");
    pid_t child = 0;
    if (file >> child)
        return child;
    return std::nullopt;
}

} // namespace kit
