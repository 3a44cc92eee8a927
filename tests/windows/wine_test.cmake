# slideshow_add_wine_test(NAME <name> PROGRAM <target> LABELS <label>... TIMEOUT <seconds>
#                         [SCREEN <width>x<height>x<depth>])
#
# Registers the Windows test program <target> as one test, run once under Wine through the
# Wine tool in the tree's prefix: each start of Wine costs seconds, so all of a program's cases
# run in that one start. With SCREEN the program gets a private X server of that size
# (xvfb-run), for programs that show windows; without it, no display. Like every test that
# uses the prefix (SLIDESHOW_WINE_PREFIX_PROPERTIES) it runs after the set-up test made the
# prefix and one at a time with the others there, and it ends as skipped where the kernel
# cannot run the loader. Included by wine_setup.cmake, which sets what it uses.

# What every test that runs programs in the tree's prefix takes: the prefix, made by the set-up
# test, and the prefix to itself while it runs, since the prefix's programs share its server
# and, with it, the slideshow's instance mutex.
set(SLIDESHOW_WINE_PREFIX_PROPERTIES FIXTURES_REQUIRED wine_prefix RESOURCE_LOCK wine_prefix)

find_program(SLIDESHOW_XVFB_RUN xvfb-run)

function(slideshow_add_wine_test)
    cmake_parse_arguments(PARSE_ARGV 0 wine_test "" "NAME;PROGRAM;TIMEOUT;SCREEN" "LABELS")
    if(NOT wine_test_NAME OR NOT wine_test_PROGRAM OR NOT wine_test_TIMEOUT
       OR NOT wine_test_LABELS OR wine_test_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "slideshow_add_wine_test takes NAME, PROGRAM, LABELS, TIMEOUT and "
                            "SCREEN, all but SCREEN needed")
    endif()
    set(display)
    if(wine_test_SCREEN)
        if(NOT SLIDESHOW_XVFB_RUN)
            message(STATUS "xvfb-run missing: no test ${wine_test_NAME}")
            return()
        endif()
        set(display "${SLIDESHOW_XVFB_RUN}" -a -s "-screen 0 ${wine_test_SCREEN}")
    endif()
    add_test(NAME ${wine_test_NAME}
        COMMAND ${display} "${wine_tool}" run "${SLIDESHOW_WINE}" "${SLIDESHOW_WINESERVER}"
            "${SLIDESHOW_WINEPREFIX}" "$<TARGET_FILE:${wine_test_PROGRAM}>")
    set_tests_properties(${wine_test_NAME} PROPERTIES
        ${SLIDESHOW_WINE_PREFIX_PROPERTIES} SKIP_RETURN_CODE 77
        LABELS "${wine_test_LABELS}" TIMEOUT ${wine_test_TIMEOUT})
endfunction()
