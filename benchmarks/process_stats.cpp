/*
 * Reads the kernel's accounts of a running process, by pid, from /proc and the process's CPU
 * clock, and turns them into numbers. No state is kept between calls: every reading opens its
 * /proc files afresh. Single values come through status_field, which picks one line out of a
 * status file, while the smaps readers walk a whole file line by line. A process that cannot be
 * read shows up as an empty optional or an empty vector.
 */
#include "process_stats.h"

#include <algorithm>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace bench {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The colon is part of the match, so a longer name with the same beginning does not count. stoll
// skips the blanks before the number and stops at the unit: "VmRSS:   5120 kB" gives 5120. A file
// that cannot be opened yields no lines and so ends in nullopt.
std::optional<std::int64_t> status_field(std::string const& path, std::string const& name) {
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind(name + ":", 0) == 0)
            return std::stoll(line.substr(name.size() + 1));
    }
    return std::nullopt;
}

} // namespace

std::optional<ProcessStats> read_process_stats(pid_t pid) {
    std::string const tasks = "/proc/" + std::to_string(pid) + "/task";
    std::unique_ptr<DIR, DirCloser> dir(::opendir(tasks.c_str()));
    if (!dir)
        return std::nullopt;
    ProcessStats stats;
    // The process's CPU clock counts the threads that have ended too (the slideshow's
    // decoding threads), which the live threads' schedstat files would leave out.
    clockid_t clock{};
    timespec cpu{};
    if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &cpu) != 0)
        return std::nullopt;
    stats.cpu_ns = std::int64_t{cpu.tv_sec} * 1'000'000'000 + cpu.tv_nsec;
    while (dirent const* entry = ::readdir(dir.get())) {
        if (entry->d_name[0] == '.')
            continue;
        // A thread may end between readdir and the reading of its status file; it then adds 0
        // instead of failing the whole reading.
        std::string const task = tasks + "/" + entry->d_name;
        stats.voluntary_switches +=
            status_field(task + "/status", "voluntary_ctxt_switches").value_or(0);
    }
    return stats;
}

std::optional<std::int64_t> resident_kb(pid_t pid) {
    return status_field("/proc/" + std::to_string(pid) + "/status", "VmRSS");
}

std::optional<std::int64_t> anonymous_kb(pid_t pid) {
    return status_field("/proc/" + std::to_string(pid) + "/status", "RssAnon");
}

// A mapping's first line sets `kind`, and the Rss line below it adds to that kind's group, so
// `kind` has to outlive the loop's turns. Two mappings of libc.so.6 with 100 and 40 kB become one
// entry of 140.
std::vector<std::pair<std::string, std::int64_t>> resident_by_mapping(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/smaps");
    std::vector<std::pair<std::string, std::int64_t>> groups;
    std::string kind;
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string first;
        fields >> first;
        if (first == "Rss:") {
            std::int64_t kb = 0;
            fields >> kb;
            auto const group = std::find_if(groups.begin(), groups.end(),
                                            [&](auto const& entry) { return entry.first == kind; });
            if (group == groups.end())
                groups.emplace_back(kind, kb);
            else
                group->second += kb;
        } else if (!first.empty() && first.back() != ':' && first.find('-') != std::string::npos) {
            // A mapping's first line: range, permissions, offset, device, inode, path.
            std::string permissions, offset, device, inode, path;
            // Extraction stops at the first blank in the path, so a trailing "(deleted)" is left
            // out; a mapping without a path leaves `path` empty.
            fields >> permissions >> offset >> device >> inode >> path;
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

std::vector<std::pair<std::string, std::int64_t>> resident_summary(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::vector<std::pair<std::string, std::int64_t>> totals;
    std::string line;
    std::getline(file, line); // the address range
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string name;
        std::int64_t kb = 0;
        // "Rss:   2048 kB" becomes {"Rss", 2048}; the unit is left unread.
        if (fields >> name >> kb && name.back() == ':')
            totals.emplace_back(name.substr(0, name.size() - 1), kb);
    }
    return totals;
}

std::optional<pid_t> only_child(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                       "/children");
    pid_t child = 0;
    // Reads the first pid listed. An empty list fails the extraction and gives nullopt, so a
    // caller can ask again later.
    if (file >> child)
        return child;
    return std::nullopt;
}

} // namespace bench
