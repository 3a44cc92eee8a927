# Wayland protocols as C code generated at build time by wayland-scanner: for each protocol
# XML file, a client header and the interfaces' glue, compiled into a static library of their
# own. The protocols of Debian's wayland-protocols are named by their path under its folder.
# The glue is C: each folder that includes this file builds C.
enable_language(C)
include_guard(GLOBAL)
find_package(PkgConfig REQUIRED)
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET GLOBAL wayland-client)
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
if(NOT WAYLAND_PROTOCOLS_DIR)
    message(FATAL_ERROR "wayland-protocols was not found: install wayland-protocols")
endif()
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)

# slideshow_wayland_protocols(<target> <xml file>...): a static library with the protocols'
# glue, whose users include "<xml name>-client-protocol.h" (xdg-shell-client-protocol.h).
# A relative path is one under wayland-protocols' folder.
function(slideshow_wayland_protocols target)
    set(directory "${CMAKE_CURRENT_BINARY_DIR}/${target}")
    file(MAKE_DIRECTORY "${directory}")
    set(sources)
    foreach(xml IN LISTS ARGN)
        if(NOT IS_ABSOLUTE "${xml}")
            set(xml "${WAYLAND_PROTOCOLS_DIR}/${xml}")
        endif()
        get_filename_component(name "${xml}" NAME_WE)
        set(header "${directory}/${name}-client-protocol.h")
        set(glue "${directory}/${name}-protocol.c")
        add_custom_command(OUTPUT "${header}" "${glue}"
            COMMAND "${WAYLAND_SCANNER}" client-header "${xml}" "${header}"
            COMMAND "${WAYLAND_SCANNER}" private-code "${xml}" "${glue}"
            DEPENDS "${xml}"
            COMMENT "Generating the Wayland protocol ${name}")
        list(APPEND sources "${header}" "${glue}")
    endforeach()
    add_library(${target} STATIC ${sources})
    # The generated headers are included as system headers: their code is not ours to warn
    # about.
    target_include_directories(${target} SYSTEM PUBLIC "${directory}")
    target_link_libraries(${target} PUBLIC PkgConfig::WAYLAND_CLIENT)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()
