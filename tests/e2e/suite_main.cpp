// The end-to-end tests' main: GoogleTest's flags, then the target to run against (see
// choose_target). Listing the tests needs no target.
#include "kit/error_printer.h"
#include "target.h"

#include <gtest/gtest.h>
#include <iostream>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::vector<std::string> const arguments(argv + 1, argv + argc);
    if (auto status = e2e::choose_target(arguments); !status && !GTEST_FLAG_GET(list_tests)) {
        std::cerr << argv[0] << ": " << status.error() << "\n";
        return 2;
    }
    return RUN_ALL_TESTS();
}
