/*
 * Measures another process from outside, through its entries under /proc and its CPU clock, and
 * keeps nothing between calls. A sample is put together from several reads made one after another,
 * so its numbers belong to slightly different moments; a missing VmRSS, an unreadable CPU clock or
 * a failed directory listing ends it with an error. The two memory listings return pairs of name
 * and kilobytes instead, and a file that cannot be opened gives them an empty list.
 */
#include "kit/process_stats.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kit {

namespace {

// A file that cannot be opened gives an empty string, in which status_field finds nothing and
// answers -1.
std::string read_text(std::string const& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The number of a "Name:   1234 kB" line of a /proc status file, or -1.
long status_field(std::string const& status, std::string const& name) {
    // The leading line break ties the name to the start of a line, so it cannot match the tail of
    // a longer name. The text gets one in front as well, so that its first line can match.
    std::string const key = "\n" + name + ":";
    auto const at = ("\n" + status).find(key);
    if (at == std::string::npos)
        return -1;
    // `at` counts in the text with the added line break, one ahead of `status`, so name.size() + 1
    // lands just past the colon: "VmRSS:  1234 kB" found at 0 is cut at 6. stol then skips the
    // blanks and stops before "kB".
    return std::stol(status.substr(at + name.size() + 1));
}

} // namespace

std::optional<std::chrono::nanoseconds> process_cpu_time(pid_t pid) {
    clockid_t clock{};
    timespec cpu{};
    if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &cpu) != 0)
        return std::nullopt;
    return std::chrono::seconds{cpu.tv_sec} + std::chrono::nanoseconds{cpu.tv_nsec};
}

platform::Result<ProcessSample> sample_process(pid_t pid) {
    std::string const proc = "/proc/" + std::to_string(pid);
    std::string const step = "sampling process " + std::to_string(pid);
    ProcessSample sample;

    // One read serves all three memory fields. Only a missing VmRSS is an error; the other two
    // stay -1 in the sample when their lines are absent.
    std::string const status = read_text(proc + "/status");
    sample.resident_kib = status_field(status, "VmRSS");
    sample.shared_memory_kib = status_field(status, "RssShmem");
    sample.anonymous_kib = status_field(status, "RssAnon");
    if (sample.resident_kib < 0)
        return platform::Error{step, "no VmRSS in " + proc + "/status (has it ended?)"};

    // The process's CPU clock keeps the time of threads that have ended (the slideshow's
    // decoding threads), which the live threads' schedstat files would leave out.
    auto const cpu_time = process_cpu_time(pid);
    if (!cpu_time)
        return platform::Error{step, "its CPU clock cannot be read (has it ended?)"};
    sample.cpu_time = *cpu_time;
    std::error_code error;
    // A thread can end between being listed and being read; its text is then empty, and max turns
    // the -1 into 0 so that it cannot lower the sum. A listing error also ends the loop, hence the
    // test after it.
    for (auto it = std::filesystem::directory_iterator(proc + "/task", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        sample.voluntary_switches +=
            std::max(0L, status_field(read_text(it->path() / "status"), "voluntary_ctxt_switches"));
    if (error)
        return platform::Error{step, proc + "/task: " + error.message()};

    for (auto it = std::filesystem::directory_iterator(proc + "/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++sample.open_files;
    if (error)
        return platform::Error{step, proc + "/fd: " + error.message()};
    return sample;
}

std::vector<std::pair<std::string, long>> resident_by_mapping(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/smaps");
    std::vector<std::pair<std::string, long>> groups;
    std::string kind;
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string first;
        fields >> first;
        if (first == "Rss:") {
            long kb = 0;
            fields >> kb;
            // Searching the list in order, not using a map, keeps the groups in the order first
            // met.
            auto const group = std::find_if(groups.begin(), groups.end(),
                                            [&](auto const& entry) { return entry.first == kind; });
            if (group == groups.end())
                groups.emplace_back(kind, kb);
            else
                group->second += kb;
        } else if (!first.empty() && first.back() != ':' && first.find('-') != std::string::npos) {
            // A mapping's first line: range, permissions, offset, device, inode, path.
            std::string permissions, offset, device, inode, path;
            fields >> permissions >> offset >> device >> inode >> path;
            // "/usr/lib/libX11.so.6" becomes "libX11.so.6". The kind holds for the lines that
            // follow, up to the next mapping's first line, so the Rss line is added to the right
            // group.
            if (path.empty())
                kind = "[anon]";
            else if (path.starts_with("/SYSV"))
                kind = "[shm]";
            else if (path.starts_with("["))
                kind = path.starts_with("[stack") ? "[stack]" : path;
            else
                kind = path.substr(path.rfind('/') + 1);
        }
    }
    return groups;
}

std::vector<std::pair<std::string, long>> resident_summary(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::vector<std::pair<std::string, long>> totals;
    std::string line;
    std::getline(file, line); // the address range
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string name;
        long kb = 0;
        if (fields >> name >> kb && name.back() == ':')
            totals.emplace_back(name.substr(0, name.size() - 1), kb);
    }
    return totals;
}

std::optional<pid_t> only_child(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                       "/children");
    pid_t child = 0;
    // Takes the first number listed, and the list covers children started by the main thread,
    // whose thread id equals `pid`.
    if (file >> child)
        return child;
    return std::nullopt;
}

} // namespace kit
