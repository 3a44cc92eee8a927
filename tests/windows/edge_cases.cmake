# Under Wine, the Windows program at its edges, as cases of one test program: the run-time
# error report after a failure that destroyed the window, the instance mutex held where the
# program may not open it, and the window moved to a monitor of another DPI. The slideshow's
# own platform and core run in it, with the program's resources (icon, manifest); the cases
# that run its event loop each run it on a thread of their own.
add_executable(windows_edge_cases
    denied_mutex_test.cpp
    dpi_change_test.cpp
    quit_before_report_test.cpp
    "${PROJECT_SOURCE_DIR}/platform/win32/slideshow.rc")
target_link_libraries(windows_edge_cases PRIVATE slideshow_win32 GTest::gtest_main)
target_include_directories(windows_edge_cases PRIVATE
    "${PROJECT_SOURCE_DIR}/platform/win32"
    "${PROJECT_BINARY_DIR}/platform/win32/generated"
    "${PROJECT_SOURCE_DIR}/assets"
    "${PROJECT_SOURCE_DIR}/tests")
# The program that the denied mutex keeps out is the build's own.
target_compile_definitions(windows_edge_cases PRIVATE
    SLIDESHOW_EXECUTABLE="$<TARGET_FILE:slideshow>")
add_dependencies(windows_edge_cases slideshow)
slideshow_enable_warnings(windows_edge_cases)

# On a private X server large enough for the window at 144 dpi, wider than 1280 pixels.
slideshow_add_wine_test(NAME Wine${bits}/EdgeCases PROGRAM windows_edge_cases
    SCREEN 1920x1200x24 LABELS e2e TIMEOUT 60)
