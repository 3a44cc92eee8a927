#pragma once

#include "kit/child_process.h"
#include "platform/result.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kit {

// One Wine loader (wine64 for 64-bit programs, wine for 32-bit ones) and a prefix of the
// test's own: its registry, its C: drive and, through its own server, its own namespace of
// named objects such as the slideshow's instance mutex.
struct WineSetup {
    std::string loader;
    std::string wineserver;
    std::string prefix;
};

// Why the loader cannot run on this machine at all, or nothing when it starts. A kernel built
// without 32-bit x86 support refuses the 32-bit loader with "Exec format error"; that is a
// fact about the machine, which a test reports as a skip. Other failures are errors.
platform::Result<std::optional<std::string>> why_loader_cannot_run(std::string const& loader);

// Whether the loader runs emulated: a 32-bit x86 program on a kernel whose binfmt_misc hands
// such programs to qemu-i386, as ./test sets up where the kernel cannot run them itself. Every
// program of the prefix then starts several times slower.
bool loader_runs_emulated(std::string const& loader);

// The environment for the prefix's programs: this process's own with DISPLAY set to
// `display` (or removed), WINEPREFIX, no debug output, and no offer to install Mono or Gecko.
std::vector<std::string> wine_environment(WineSetup const& wine,
                                          std::optional<std::string> const& display);

// Starts `program` (a Windows executable) under the loader.
platform::Result<ChildProcess> start_under_wine(WineSetup const& wine, std::string const& program,
                                                std::vector<std::string> const& arguments,
                                                std::optional<std::string> const& display,
                                                SpawnOptions const& options = {});

// Runs a command of the loader (`wineboot --init`, `reg add ...`, a program) to its end;
// fails unless it ends with status 0 within `timeout`.
platform::Outcome run_under_wine(WineSetup const& wine, std::vector<std::string> const& arguments,
                                 std::optional<std::string> const& display,
                                 std::chrono::milliseconds timeout);

// Makes the prefix afresh, removing any old one: wineboot, then a wait for the server to
// write the registry out and end.
platform::Outcome make_prefix(WineSetup const& wine);

// Sets the system DPI that the prefix's programs see (the LogPixels value of the user's
// desktop settings), and waits until the server has written it out and ended, so that the
// next program starts a server that reads it.
platform::Outcome set_prefix_dpi(WineSetup const& wine, int dpi);

// Ends every program of the prefix and its server, and waits until the server is gone.
platform::Outcome stop_wine_server(WineSetup const& wine);

} // namespace kit
