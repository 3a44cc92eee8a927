// Runs Windows programs of the tests under Wine on the build machine, in a prefix of the
// build tree's own:
//
//   wine_tool prefix LOADER WINESERVER PREFIX
//       makes the prefix afresh;
//   wine_tool run LOADER WINESERVER PREFIX PROGRAM [ARGUMENT...]
//       runs PROGRAM under the loader in the prefix, on the display in DISPLAY if any, and
//       ends as it ends;
//   wine_tool remove LOADER WINESERVER PREFIX
//       ends the prefix's programs and server, and removes the prefix.
//
// Where the loader cannot run on this machine (the 32-bit one on a kernel without 32-bit
// x86 support), prefix and run print why and end with status 77, which CTest takes as a
// skip.
#include "kit/error_printer.h"
#include "kit/wine.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int skipped = 77;

int usage() {
    std::cerr << "usage: wine_tool prefix|remove LOADER WINESERVER PREFIX\n"
                 "       wine_tool run LOADER WINESERVER PREFIX PROGRAM [ARGUMENT...]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> const arguments(argv + 1, argv + argc);
    if (arguments.size() < 4)
        return usage();
    std::string const& command = arguments[0];
    if ((command == "run")
            ? arguments.size() < 5
            : (arguments.size() != 4 || (command != "prefix" && command != "remove")))
        return usage();
    kit::WineSetup const wine{arguments[1], arguments[2], arguments[3]};

    if (command == "remove") {
        // Nothing runs in a prefix that the loader could not make.
        auto unable = kit::why_loader_cannot_run(wine.loader);
        if (unable && !*unable) {
            if (auto status = kit::stop_wine_server(wine); !status) {
                std::cerr << "wine_tool: " << status.error() << "\n";
                return 1;
            }
        }
        std::error_code error;
        std::filesystem::remove_all(wine.prefix, error);
        if (error) {
            std::cerr << "wine_tool: removing " << wine.prefix << ": " << error.message() << "\n";
            return 1;
        }
        return 0;
    }

    auto unable = kit::why_loader_cannot_run(wine.loader);
    if (!unable) {
        std::cerr << "wine_tool: " << unable.error() << "\n";
        return 1;
    }
    if (*unable) {
        std::cout << "SKIPPED: " << **unable << "\n";
        return skipped;
    }

    if (command == "prefix") {
        if (auto status = kit::make_prefix(wine); !status) {
            std::cerr << "wine_tool: " << status.error() << "\n";
            return 1;
        }
        std::cout << "made the Wine prefix " << wine.prefix << "\n";
        return 0;
    }

    // A program that shows windows gets the display it was given; the others get none.
    std::optional<std::string> display;
    if (char const* given = std::getenv("DISPLAY"); given && *given)
        display = given;
    std::vector<std::string> environment = kit::wine_environment(wine, display);
    std::vector<char*> environment_pointers;
    for (std::string& entry : environment)
        environment_pointers.push_back(entry.data());
    environment_pointers.push_back(nullptr);
    std::vector<char*> loader_arguments{argv[2]};
    for (int index = 5; index < argc; ++index)
        loader_arguments.push_back(argv[index]);
    loader_arguments.push_back(nullptr);
    ::execve(wine.loader.c_str(), loader_arguments.data(), environment_pointers.data());
    std::cerr << "wine_tool: running " << wine.loader << ": " << std::strerror(errno) << "\n";
    return 1;
}
