#include "process_stats.h"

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
    while (dirent const* entry = ::readdir(dir.get())) {
        if (entry->d_name[0] == '.')
            continue;
        std::string const task = tasks + "/" + entry->d_name;
        std::ifstream schedstat(task + "/schedstat");
        std::int64_t on_cpu = 0;
        if (!(schedstat >> on_cpu))
            continue; // the thread has just ended
        stats.cpu_ns += on_cpu;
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

std::optional<pid_t> only_child(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                       "/children");
    pid_t child = 0;
    if (file >> child)
        return child;
    return std::nullopt;
}

} // namespace bench
