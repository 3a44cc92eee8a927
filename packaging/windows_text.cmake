# Copies a text file with Windows line ends (CR LF).
# Usage: cmake -DSOURCE=<file> -DOUTPUT=<file> -P windows_text.cmake
if(NOT SOURCE OR NOT OUTPUT)
    message(FATAL_ERROR "windows_text.cmake needs SOURCE and OUTPUT")
endif()
file(READ "${SOURCE}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
