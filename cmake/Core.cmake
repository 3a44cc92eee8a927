# The portable core: entry procedure, window logic, picture set, frame sequencer. Also built
# for the build machine by the test tools of the Windows builds (tests/windows/host), whose
# end-to-end tests take the layout from it.
add_library(slideshow_core STATIC
    ${SLIDESHOW_SOURCE_DIR}/app/module1.cpp
    ${SLIDESHOW_SOURCE_DIR}/slideshow/form1.cpp
    ${SLIDESHOW_SOURCE_DIR}/slideshow/frame_sequencer.cpp)
target_include_directories(slideshow_core PUBLIC ${SLIDESHOW_SOURCE_DIR})
target_link_libraries(slideshow_core PUBLIC slideshow_assets)
slideshow_enable_warnings(slideshow_core)
