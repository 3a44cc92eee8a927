/*
 * Runs Windows programs under Wine in a prefix of the test's own, and makes, adjusts and shuts
 * down that prefix. wine_environment names the prefix for the children started through
 * ChildProcess, so the loader and wineserver meet in the same one. Steps that change the prefix
 * run a loader command to its end and then wait for the server, because the registry reaches the
 * disk through it. Two separate probes look at the loader itself and take no prefix.
 */
#include "kit/wine.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kit {

using namespace std::chrono_literals;

namespace {

constexpr auto prefix_timeout = 300s;
constexpr auto server_timeout = 60s;

// Runs the prefix's server with `option` (--wait or --kill) and waits for it to end.
platform::Outcome run_wine_server(WineSetup const& wine, std::string const& option) {
    std::string const step = "running wineserver " + option;
    // wineserver finds the server to act on through WINEPREFIX, so it needs the prefix's
    // environment too; no display is passed, since it opens no window.
    auto server = ChildProcess::spawn(wine.wineserver, {option}, wine_environment(wine, {}));
    if (!server)
        return platform::Error{step, server.error().reason};
    auto const status = server->wait_for_exit(server_timeout);
    if (!status)
        return platform::Error{step, "still running after " +
                                         std::to_string(server_timeout.count()) + " s"};
    // --kill ends with status 1 when no server was running: nothing to end.
    if (status->describe() != exited_with(0) && status->describe() != exited_with(1))
        return platform::Error{step, status->describe() + ": " + server->error_output()};
    return {};
}

} // namespace

platform::Result<std::optional<std::string>> why_loader_cannot_run(std::string const& loader) {
    std::string const step = "starting " + loader;
    std::string const version_flag = "--version";
    std::vector<char*> argv{const_cast<char*>(loader.c_str()),
                            const_cast<char*>(version_flag.c_str()), nullptr};
    // posix_spawn (unlike execvp) reports ENOEXEC itself rather than trying the file as a
    // shell script.
    posix_spawn_file_actions_t actions;
    if (int const error = ::posix_spawn_file_actions_init(&actions); error != 0)
        return platform::Error{step, std::strerror(error)};
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int const error = ::posix_spawn(&pid, loader.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (error == ENOEXEC)
        return std::optional<std::string>{"this kernel cannot run 32-bit x86 code (" + loader +
                                          ": " + std::strerror(error) + ")"};
    if (error != 0)
        return platform::Error{step, std::strerror(error)};
    int status = 0;
    // Waiting also reaps the child. A signal can interrupt the wait with EINTR before the child
    // has ended, so only other errors give up.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return platform::Error{step, std::strerror(errno)};
    }
    // WEXITSTATUS means something only after a normal exit, so WIFEXITED is tested first; death by
    // a signal counts as a failure too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return platform::Error{step, "\"" + loader + " --version\" failed"};
    return std::optional<std::string>{};
}

bool loader_runs_emulated(std::string const& loader) {
    // ELF identification: 32-bit class at byte 4, and machine 3 (i386) at byte 18.
    std::ifstream file(loader, std::ios::binary);
    // Twenty bytes reach just to the end of the two-byte machine field at 18 and 19; a shorter
    // file fails the read and counts as not emulated.
    std::array<char, 20> header{};
    if (!file.read(header.data(), header.size()))
        return false;
    // The machine number is little-endian, so i386 reads as 3 then 0. An x86-64 loader has class 2
    // and stops here.
    if (header[4] != 1 || header[18] != 3 || header[19] != 0)
        return false;
    std::ifstream entry("/proc/sys/fs/binfmt_misc/qemu-i386");
    std::string state;
    // The first line of a binfmt_misc entry says whether it is active. With no such entry the open
    // fails, getline fails with it, and the answer is false.
    return std::getline(entry, state) && state == "enabled";
}

std::vector<std::string> wine_environment(WineSetup const& wine,
                                          std::optional<std::string> const& display) {
    std::vector<std::string> environment = environment_for(display);
    // Inherited values have to go before the new ones are appended: with two entries of one name,
    // a lookup such as getenv usually finds the first.
    std::erase_if(environment, [](std::string const& entry) {
        return entry.starts_with("WINEPREFIX=") || entry.starts_with("WINEDEBUG=") ||
               entry.starts_with("WINEDLLOVERRIDES=");
    });
    environment.push_back("WINEPREFIX=" + wine.prefix);
    environment.push_back("WINEDEBUG=-all");
    // The empty load order after = disables both DLLs, which Wine's Mono and Gecko offers depend
    // on.
    environment.push_back("WINEDLLOVERRIDES=mscoree,mshtml=");
    return environment;
}

platform::Result<ChildProcess> start_under_wine(WineSetup const& wine, std::string const& program,
                                                std::vector<std::string> const& arguments,
                                                std::optional<std::string> const& display,
                                                SpawnOptions const& options) {
    std::vector<std::string> loader_arguments{program};
    loader_arguments.insert(loader_arguments.end(), arguments.begin(), arguments.end());
    return ChildProcess::spawn(wine.loader, loader_arguments, wine_environment(wine, display),
                               options);
}

platform::Outcome run_under_wine(WineSetup const& wine, std::vector<std::string> const& arguments,
                                 std::optional<std::string> const& display,
                                 std::chrono::milliseconds timeout) {
    std::string step = "running wine";
    for (std::string const& argument : arguments)
        step += " " + argument;
    auto process = ChildProcess::spawn(wine.loader, arguments, wine_environment(wine, display), {});
    if (!process)
        return platform::Error{step, process.error().reason};
    auto const status = process->wait_for_exit(timeout);
    if (!status)
        return platform::Error{step,
                               "still running after " + std::to_string(timeout.count()) + " ms"};
    if (status->describe() != exited_with(0))
        return platform::Error{step, status->describe() + ": " + process->error_output()};
    return {};
}

platform::Outcome make_prefix(WineSetup const& wine) {
    std::error_code error;
    // The error_code overloads report failure without throwing. A prefix that does not exist yet
    // is no error to remove_all.
    std::filesystem::remove_all(wine.prefix, error);
    if (error)
        return platform::Error{"removing the old prefix " + wine.prefix, error.message()};
    std::filesystem::create_directories(wine.prefix, error);
    if (error)
        return platform::Error{"making the directory " + wine.prefix, error.message()};
    if (auto status = run_under_wine(wine, {"wineboot", "--init"}, {}, prefix_timeout); !status)
        return status;
    // wineboot returns before the server has written the registry out.
    if (auto status = run_wine_server(wine, "--wait"); !status)
        return status;
    // Checked last, because the file can be relied on only once the server has finished writing;
    // it catches a wineboot that ended with status 0 but left no registry.
    if (!std::filesystem::exists(std::filesystem::path(wine.prefix) / "system.reg"))
        return platform::Error{"making the prefix " + wine.prefix, "wineboot made no system.reg"};
    return {};
}

platform::Outcome set_prefix_dpi(WineSetup const& wine, int dpi) {
    // /f overwrites an existing value without asking, as nobody is there to answer a prompt. The
    // DPI is passed in decimal, such as 144.
    if (auto status =
            run_under_wine(wine,
                           {"reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t",
                            "REG_DWORD", "/d", std::to_string(dpi), "/f"},
                           {}, server_timeout);
        !status)
        return status;
    return run_wine_server(wine, "--wait");
}

platform::Outcome stop_wine_server(WineSetup const& wine) {
    // With no server running, --kill ends with status 1, which run_wine_server accepts, so
    // stopping twice works.
    if (auto status = run_wine_server(wine, "--kill"); !status)
        return status;
    return run_wine_server(wine, "--wait");
}

} // namespace kit
