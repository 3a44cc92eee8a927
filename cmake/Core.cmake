# The portable core: entry procedure, window logic, picture set, frame sequencer, with the
# built-in pictures and icon it shows, and the platform that keeps the seam's rules in front
# of a backend. Also built for the build machine by the test tools of the Windows builds
# (tests/windows/host), whose end-to-end tests take the layout from it.
include_guard(DIRECTORY)
include("${CMAKE_CURRENT_LIST_DIR}/Warnings.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/EmbedAssets.cmake")

# The pictures and icon, as byte tables generated from assets/ at build time.
slideshow_embed_assets(slideshow_assets)

add_library(slideshow_core STATIC
    ${SLIDESHOW_SOURCE_DIR}/app/module1.cpp
    ${SLIDESHOW_SOURCE_DIR}/platform/picture_placements.cpp
    ${SLIDESHOW_SOURCE_DIR}/platform/platform.cpp
    ${SLIDESHOW_SOURCE_DIR}/platform/repaint_plan.cpp
    ${SLIDESHOW_SOURCE_DIR}/slideshow/form1.cpp
    ${SLIDESHOW_SOURCE_DIR}/slideshow/frame_sequencer.cpp)
target_include_directories(slideshow_core PUBLIC ${SLIDESHOW_SOURCE_DIR})
target_link_libraries(slideshow_core PUBLIC slideshow_assets)
slideshow_enable_warnings(slideshow_core)
