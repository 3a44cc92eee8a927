# The time the shipped files carry: that of the last commit, in seconds since 1970, as
# SOURCE_DATE_EPOCH names it for Debian's reproducible builds. Two builds of one commit then
# give the same bytes, wherever and whenever they run. A SOURCE_DATE_EPOCH in the environment
# when configuring wins; without one and without the repository (a source archive) the files
# carry the time of the build.
#
# Sets SLIDESHOW_SOURCE_DATE_EPOCH, empty when unknown.
include_guard(GLOBAL)

set(SLIDESHOW_SOURCE_DATE_EPOCH "")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(SLIDESHOW_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
    find_package(Git QUIET)
    if(GIT_EXECUTABLE)
        # Only when the source folder is the top of its own repository, not a folder that
        # happens to lie inside another one.
        execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --show-toplevel
            WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
            OUTPUT_VARIABLE top RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE
            ERROR_QUIET)
        if(NOT failed)
            file(REAL_PATH "${top}" top)
            file(REAL_PATH "${PROJECT_SOURCE_DIR}" source)
        endif()
        if(NOT failed AND top STREQUAL source)
            execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct
                WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                OUTPUT_VARIABLE SLIDESHOW_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET)
            # A new commit, checkout or reset writes HEAD's log: configure again then.
            execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --path-format=absolute
                    --git-path logs/HEAD
                WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                OUTPUT_VARIABLE head_log OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
            if(EXISTS "${head_log}")
                set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY
                    CMAKE_CONFIGURE_DEPENDS "${head_log}")
            endif()
        endif()
    endif()
endif()

if(NOT SLIDESHOW_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    if(NOT SLIDESHOW_SOURCE_DATE_EPOCH STREQUAL "")
        message(FATAL_ERROR
            "SOURCE_DATE_EPOCH is \"${SLIDESHOW_SOURCE_DATE_EPOCH}\", not a number of seconds")
    endif()
    message(STATUS "Neither SOURCE_DATE_EPOCH nor the last commit's time is known: the "
        "shipped files carry the time of the build")
    return()
endif()

# string(TIMESTAMP) reads SOURCE_DATE_EPOCH from the environment.
set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} "${SLIDESHOW_SOURCE_DATE_EPOCH}")
string(TIMESTAMP source_date "%Y-%m-%d %H:%M:%S UTC" UTC)
if(saved_epoch STREQUAL "")
    unset(ENV{SOURCE_DATE_EPOCH})
else()
    set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
endif()
message(STATUS "Shipped files carry the time ${source_date} "
    "(SOURCE_DATE_EPOCH ${SLIDESHOW_SOURCE_DATE_EPOCH})")

# MinGW's linker writes SOURCE_DATE_EPOCH into the executables' PE header as their link time,
# and the time of linking when it is not set.
if(WIN32)
    foreach(language C CXX)
        if(NOT CMAKE_${language}_LINKER_LAUNCHER)
            set(CMAKE_${language}_LINKER_LAUNCHER
                "${CMAKE_COMMAND}" -E env "SOURCE_DATE_EPOCH=${SLIDESHOW_SOURCE_DATE_EPOCH}")
        endif()
    endforeach()
endif()
