# Under Wine, the Windows program at its edges: the run-time error report after a failure that
# destroyed the window, and the instance mutex held where the program may not open it. Each
# case has a fresh prefix of its own and a private X server.
find_program(SLIDESHOW_XVFB_RUN xvfb-run)
if(NOT SLIDESHOW_XVFB_RUN)
    message(STATUS "xvfb-run missing: no Wine edge-case tests")
    return()
endif()

# The slideshow's own platform and core, with its showing made to fail.
add_executable(quit_before_report quit_before_report.cpp
    "${PROJECT_SOURCE_DIR}/platform/win32/slideshow.rc")
target_link_libraries(quit_before_report PRIVATE slideshow_win32)
target_include_directories(quit_before_report PRIVATE
    "${PROJECT_SOURCE_DIR}/platform/win32"
    "${PROJECT_BINARY_DIR}/platform/win32/generated"
    "${PROJECT_SOURCE_DIR}/assets")
target_link_options(quit_before_report PRIVATE -static)
slideshow_enable_warnings(quit_before_report)

add_executable(denied_mutex denied_mutex.cpp)
target_link_libraries(denied_mutex PRIVATE slideshow_win32)
target_link_options(denied_mutex PRIVATE -municode -static)
slideshow_enable_warnings(denied_mutex)

foreach(case quit_before_report denied_mutex)
    set(prefix "${CMAKE_BINARY_DIR}/wine/${case}-prefix")
    add_test(NAME wine_${case}_prefix
        COMMAND "${CMAKE_COMMAND}" "-DPREFIX=${prefix}" "-DWINE=${SLIDESHOW_WINE}" -DFRESH=ON
            -P "${CMAKE_CURRENT_SOURCE_DIR}/wine_prefix.cmake")
    set_tests_properties(wine_${case}_prefix PROPERTIES
        FIXTURES_SETUP wine_${case} LABELS e2e TIMEOUT 400)
    set(arguments)
    if(case STREQUAL denied_mutex)
        set(arguments "$<TARGET_FILE:slideshow>")
    endif()
    add_test(NAME wine_${case}
        COMMAND "${SLIDESHOW_XVFB_RUN}" -a -s "-screen 0 1280x1024x24"
            "${SLIDESHOW_WINE}" "$<TARGET_FILE:${case}>" ${arguments})
    set_tests_properties(wine_${case} PROPERTIES
        FIXTURES_REQUIRED wine_${case} LABELS e2e TIMEOUT 120 SKIP_RETURN_CODE 77
        ENVIRONMENT "WINEPREFIX=${prefix};WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")
endforeach()
