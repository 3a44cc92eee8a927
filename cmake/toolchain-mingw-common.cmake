# What the two MinGW-w64 toolchain files share; they set SLIDESHOW_MINGW_TRIPLE first.
#
# The compilers are the "posix" thread-model variants: GCC 12's "win32" model has no std::mutex
# or std::condition_variable, which GoogleTest needs. The program itself starts no thread, and
# static linking keeps winpthreads inside the executables: they need no MinGW DLL.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 10.0)
if(SLIDESHOW_MINGW_TRIPLE MATCHES "^x86_64")
    set(CMAKE_SYSTEM_PROCESSOR AMD64)
else()
    set(CMAKE_SYSTEM_PROCESSOR x86)
endif()

set(CMAKE_C_COMPILER ${SLIDESHOW_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SLIDESHOW_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${SLIDESHOW_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${SLIDESHOW_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CTest runs the Windows test programs through Wine. Debian installs its loaders outside PATH:
# /usr/lib/wine/wine64 for 64-bit programs, /usr/lib/wine/wine (package wine32) for 32-bit
# ones. Without a loader for the build's programs, the tests that run them are left out.
if(SLIDESHOW_MINGW_TRIPLE MATCHES "^x86_64")
    find_program(SLIDESHOW_WINE_LOADER NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
else()
    find_program(SLIDESHOW_WINE_LOADER NAMES wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
endif()
if(SLIDESHOW_WINE_LOADER)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${SLIDESHOW_WINE_LOADER}")
endif()
