# What the two MinGW-w64 toolchain files share; they set SLIDESHOW_MINGW_TRIPLE first.
#
# The compilers are the "win32" thread-model variants: the program is single-threaded, and this
# model builds on the Windows API alone, where the "posix" one drags in winpthreads.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 10.0)
if(SLIDESHOW_MINGW_TRIPLE MATCHES "^x86_64")
    set(CMAKE_SYSTEM_PROCESSOR AMD64)
else()
    set(CMAKE_SYSTEM_PROCESSOR x86)
endif()

set(CMAKE_C_COMPILER ${SLIDESHOW_MINGW_TRIPLE}-gcc-win32)
set(CMAKE_CXX_COMPILER ${SLIDESHOW_MINGW_TRIPLE}-g++-win32)
set(CMAKE_RC_COMPILER ${SLIDESHOW_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${SLIDESHOW_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CTest runs the Windows test executables through Wine. Debian installs the 64-bit loader
# outside PATH; the "wine" wrapper picks whichever loader is present.
if(SLIDESHOW_MINGW_TRIPLE MATCHES "^x86_64")
    find_program(SLIDESHOW_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
else()
    find_program(SLIDESHOW_WINE NAMES wine NO_CMAKE_FIND_ROOT_PATH)
endif()
if(SLIDESHOW_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${SLIDESHOW_WINE}")
endif()
