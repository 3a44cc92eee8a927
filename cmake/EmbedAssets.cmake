# Defines slideshow_embed_assets(target): a library of one C++ source of byte tables, generated
# at build time from assets/pictures/picture01..16.jpg and assets/slideshow.ico by the script
# write_embedded_assets.cmake, so that the executable carries its pictures and opens no file at
# run time. Also used by the test tools that tests/windows builds for the build machine.

get_filename_component(SLIDESHOW_SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

set(SLIDESHOW_PICTURES)
foreach(frame RANGE 1 16)
    string(LENGTH "${frame}" digits)
    if(digits EQUAL 1)
        set(frame "0${frame}")
    endif()
    list(APPEND SLIDESHOW_PICTURES "${SLIDESHOW_SOURCE_DIR}/assets/pictures/picture${frame}.jpg")
endforeach()
set(SLIDESHOW_ICON "${SLIDESHOW_SOURCE_DIR}/assets/slideshow.ico")

function(slideshow_embed_assets target)
    set(generated "${CMAKE_CURRENT_BINARY_DIR}/generated/embedded_assets.cpp")
    add_custom_command(
        OUTPUT "${generated}"
        COMMAND "${CMAKE_COMMAND}"
            "-DPICTURES=${SLIDESHOW_PICTURES}"
            "-DICON=${SLIDESHOW_ICON}"
            "-DOUTPUT=${generated}"
            -P "${SLIDESHOW_SOURCE_DIR}/cmake/write_embedded_assets.cmake"
        DEPENDS ${SLIDESHOW_PICTURES} "${SLIDESHOW_ICON}"
            "${SLIDESHOW_SOURCE_DIR}/cmake/write_embedded_assets.cmake"
        COMMENT "Embedding pictures and icon"
        VERBATIM)
    add_library(${target} STATIC "${generated}")
    target_include_directories(${target} PUBLIC "${SLIDESHOW_SOURCE_DIR}")
endfunction()
