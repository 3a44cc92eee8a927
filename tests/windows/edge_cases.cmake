# Under Wine, the Windows program at its edges: the run-time error report after a failure that
# destroyed the window, the instance mutex held where the program may not open it, and the
# window moved to a monitor of another DPI. Each
# case has a private X server.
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
    "${PROJECT_SOURCE_DIR}/assets"
    "${PROJECT_SOURCE_DIR}/tests")
target_link_options(quit_before_report PRIVATE -static)
slideshow_enable_warnings(quit_before_report)

# The same, with its window told that it is now on a monitor of another DPI.
add_executable(dpi_change dpi_change.cpp "${PROJECT_SOURCE_DIR}/platform/win32/slideshow.rc")
target_link_libraries(dpi_change PRIVATE slideshow_win32)
target_include_directories(dpi_change PRIVATE
    "${PROJECT_SOURCE_DIR}/platform/win32"
    "${PROJECT_BINARY_DIR}/platform/win32/generated"
    "${PROJECT_SOURCE_DIR}/assets")
target_link_options(dpi_change PRIVATE -static)
slideshow_enable_warnings(dpi_change)

add_executable(denied_mutex denied_mutex.cpp)
target_link_libraries(denied_mutex PRIVATE slideshow_win32)
target_link_options(denied_mutex PRIVATE -municode -static)
slideshow_enable_warnings(denied_mutex)

# They run in the tree's prefix, one at a time like the other programs there, each on a
# private X server of its own; the tool skips them where the kernel cannot run the loader. The
# window at 144 dpi is wider than 1280 pixels.
foreach(case quit_before_report denied_mutex dpi_change)
    set(arguments)
    if(case STREQUAL denied_mutex)
        set(arguments "$<TARGET_FILE:slideshow>")
    endif()
    add_test(NAME wine_${case}
        COMMAND "${SLIDESHOW_XVFB_RUN}" -a -s "-screen 0 1920x1200x24"
            "${wine_tool}" run "${SLIDESHOW_WINE}" "${SLIDESHOW_WINESERVER}"
            "${SLIDESHOW_WINEPREFIX}" "$<TARGET_FILE:${case}>" ${arguments})
    set_tests_properties(wine_${case} PROPERTIES
        FIXTURES_REQUIRED wine_prefix RESOURCE_LOCK wine_prefix LABELS e2e TIMEOUT 120
        SKIP_RETURN_CODE 77)
endforeach()
