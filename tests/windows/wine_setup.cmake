# The Windows builds' test set-up, included by tests/CMakeLists.txt: CTest runs the test
# programs under Wine, in a throwaway Wine prefix inside the build tree. Debian's MinGW-w64 has
# no GoogleTest package, so GoogleTest is built here from Debian's source package (googletest).
#
# Sets SLIDESHOW_WINDOWS_TEST_TOOLS, where tests/windows builds the programs that check the
# Windows programs and run them. Sets SLIDESHOW_WINDOWS_TESTS_RUN, SLIDESHOW_WINE,
# SLIDESHOW_WINESERVER, SLIDESHOW_WINEPREFIX and wine_tool (which runs a program in the
# prefix), and defines slideshow_add_wine_test (wine_test.cmake), when a Wine loader for the
# build's programs is installed;
# without it (the 32-bit build where no 32-bit Wine is installed) the tests that run Windows
# programs are left out. Where the loader is installed but the kernel cannot run it (the
# 32-bit one on a kernel without 32-bit x86 support), those tests end as skipped.

set(SLIDESHOW_WINDOWS_TESTS_RUN OFF)
# The programs of the build machine that tests/windows builds: see tests/windows/host.
set(SLIDESHOW_WINDOWS_TEST_TOOLS "${CMAKE_BINARY_DIR}/tests/windows/host")
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    message(STATUS "No Wine here runs this build's programs: the tests that run them are "
                   "left out")
    return()
endif()
set(SLIDESHOW_WINE "${CMAKE_CROSSCOMPILING_EMULATOR}")
get_filename_component(wine_directory "${SLIDESHOW_WINE}" DIRECTORY)
find_program(SLIDESHOW_WINESERVER NAMES wineserver wineserver64
    PATHS "${wine_directory}" /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(NOT SLIDESHOW_WINESERVER)
    message(STATUS "No wineserver next to ${SLIDESHOW_WINE}: the tests that run Windows "
                   "programs are left out")
    return()
endif()
set(SLIDESHOW_WINDOWS_TESTS_RUN ON)
# The tree's own prefix, made afresh by a setup test and removed by a cleanup test, for the
# unit tests and the end-to-end suite both; they take it one at a time.
set(SLIDESHOW_WINEPREFIX "${CMAKE_BINARY_DIR}/wine/prefix")

set(BUILD_GMOCK OFF)
set(INSTALL_GTEST OFF)
# Defines GTest::gtest and GTest::gtest_main, as find_package(GTest) does.
add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)

# Test programs carry their C++ runtime, as slideshow.exe does: Wine finds no MinGW DLLs.
link_libraries(-static)

# Every run of a test program goes through the tool that runs it under Wine in the prefix,
# with no display and no Wine chatter, and skips it where the kernel cannot run the loader
# (status 77).
set(wine_tool "${SLIDESHOW_WINDOWS_TEST_TOOLS}/wine_tool")
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${wine_tool};run;${SLIDESHOW_WINE};${SLIDESHOW_WINESERVER};${SLIDESHOW_WINEPREFIX}")
# Making the prefix is the slowest thing Wine does here: a setup test does it once per run of
# the tests.
add_test(NAME wine_prefix
    COMMAND "${wine_tool}" prefix "${SLIDESHOW_WINE}" "${SLIDESHOW_WINESERVER}"
        "${SLIDESHOW_WINEPREFIX}")
set_tests_properties(wine_prefix PROPERTIES
    FIXTURES_SETUP wine_prefix RESOURCE_LOCK wine_prefix SKIP_RETURN_CODE 77
    LABELS "unit;e2e" TIMEOUT 400)
add_test(NAME wine_prefix_removal
    COMMAND "${wine_tool}" remove "${SLIDESHOW_WINE}" "${SLIDESHOW_WINESERVER}"
        "${SLIDESHOW_WINEPREFIX}")
set_tests_properties(wine_prefix_removal PROPERTIES
    FIXTURES_CLEANUP wine_prefix RESOURCE_LOCK wine_prefix LABELS "unit;e2e" TIMEOUT 120)

include("${CMAKE_CURRENT_LIST_DIR}/wine_test.cmake")
