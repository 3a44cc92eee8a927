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
# Lists the tests when CTest starts, not when the build links them.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# Listing a program's tests has a few seconds; making a prefix takes much longer. So the
# prefix is made before that, as CTest reads the tests.
configure_file("${CMAKE_CURRENT_LIST_DIR}/unit_wine_prefix.cmake.in"
               "${CMAKE_CURRENT_BINARY_DIR}/unit_wine_prefix.cmake" @ONLY)
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
             "${CMAKE_CURRENT_BINARY_DIR}/unit_wine_prefix.cmake")
