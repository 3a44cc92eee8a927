# Writes the AppStream metadata from its template. Software centres fetch a screenshot from a
# web address, never from the package: SCREENSHOT_URL is where docs/screenshot.png is
# published; without one, the metadata goes without a screenshot.
# Usage: cmake -DSOURCE=<template> -DOUTPUT=<file> [-DSCREENSHOT_URL=<https://...>]
#        -P metainfo.cmake
if(NOT SOURCE OR NOT OUTPUT)
    message(FATAL_ERROR "metainfo.cmake needs SOURCE and OUTPUT")
endif()
file(READ "${SOURCE}" text)
if(SCREENSHOT_URL)
    if(NOT SCREENSHOT_URL MATCHES "^https?://[^ \t\n]+$")
        message(FATAL_ERROR "the screenshot's address must be a web address: ${SCREENSHOT_URL}")
    endif()
    string(REPLACE "&" "&amp;" SCREENSHOT_URL "${SCREENSHOT_URL}")
    string(REPLACE "<" "&lt;" SCREENSHOT_URL "${SCREENSHOT_URL}")
    string(CONFIGURE "${text}" text @ONLY)
else()
    string(REGEX REPLACE "  <screenshots>.*</screenshots>\n" "" text "${text}")
endif()
file(WRITE "${OUTPUT}" "${text}")
