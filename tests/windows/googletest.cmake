# Included by tests/CMakeLists.txt in the Windows builds. Debian's MinGW-w64 has no GoogleTest
# package, so GoogleTest is built here from Debian's source package (googletest), and CTest
# runs the test programs under Wine, in a throwaway Wine prefix inside the build tree.
#
# Sets SLIDESHOW_WINDOWS_TESTS_RUN when this machine can run the build's programs; without it
# (the 32-bit build where no 32-bit Wine is installed) the unit tests are left out.

set(SLIDESHOW_WINDOWS_TESTS_RUN OFF)
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    message(STATUS "No Wine here runs this build's programs: the unit tests are left out")
    return()
endif()
set(SLIDESHOW_WINDOWS_TESTS_RUN ON)

set(SLIDESHOW_WINE "${CMAKE_CROSSCOMPILING_EMULATOR}")
set(SLIDESHOW_UNIT_WINEPREFIX "${CMAKE_BINARY_DIR}/wine/unit-prefix")

set(BUILD_GMOCK OFF)
set(INSTALL_GTEST OFF)
# Defines GTest::gtest and GTest::gtest_main, as find_package(GTest) does.
add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)

# Test programs carry their C++ runtime, as slideshow.exe does: Wine finds no MinGW DLLs.
link_libraries(-static)

# Every run of a test program, the listing of its tests included, goes through Wine with
# this environment: the build's own prefix, no display, no Wine chatter, no offers to
# install Mono or Gecko.
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${CMAKE_COMMAND};-E;env;--unset=DISPLAY;WINEPREFIX=${SLIDESHOW_UNIT_WINEPREFIX}"
    "WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=;${SLIDESHOW_WINE}")
# Making the prefix takes Wine 10 to 60 s: a setup test does it once for the unit tests.
add_test(NAME wine_unit_prefix
    COMMAND "${CMAKE_COMMAND}" "-DPREFIX=${SLIDESHOW_UNIT_WINEPREFIX}" "-DWINE=${SLIDESHOW_WINE}"
        -P "${CMAKE_CURRENT_LIST_DIR}/wine_prefix.cmake")
set_tests_properties(wine_unit_prefix PROPERTIES
    FIXTURES_SETUP wine_unit_prefix LABELS unit TIMEOUT 400)
