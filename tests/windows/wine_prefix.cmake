# Makes the Wine prefix PREFIX with the Wine loader WINE, unless it exists already; with FRESH
# set, removes it first. Runs as a script: cmake -DPREFIX=... -DWINE=... -P wine_prefix.cmake

if(NOT PREFIX OR NOT WINE)
    message(FATAL_ERROR "wine_prefix.cmake needs PREFIX and WINE")
endif()
if(FRESH)
    file(REMOVE_RECURSE "${PREFIX}")
endif()

if(NOT EXISTS "${PREFIX}/system.reg")
    message(STATUS "Making the Wine prefix ${PREFIX}")
    string(TIMESTAMP started "%s")
    file(MAKE_DIRECTORY "${PREFIX}")
    set(environment --unset=DISPLAY "WINEPREFIX=${PREFIX}" WINEDEBUG=-all
        "WINEDLLOVERRIDES=mscoree,mshtml=")
    execute_process(
        COMMAND "${CMAKE_COMMAND}" -E env ${environment} "${WINE}" wineboot --init
        RESULT_VARIABLE result
        OUTPUT_VARIABLE output
        ERROR_VARIABLE output
        TIMEOUT 300)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "wineboot failed (${result}):\n${output}")
    endif()
    # wineboot returns before the server has written the registry out; wait for the server
    # to finish, so the prefix is whole and no Wine process is left running.
    get_filename_component(wine_directory "${WINE}" DIRECTORY)
    find_program(WINESERVER NAMES wineserver wineserver64
                 PATHS "${wine_directory}" /usr/lib/wine NO_CACHE)
    if(WINESERVER)
        execute_process(COMMAND "${CMAKE_COMMAND}" -E env "WINEPREFIX=${PREFIX}"
                                "${WINESERVER}" --wait TIMEOUT 120)
    endif()
    if(NOT EXISTS "${PREFIX}/system.reg")
        message(FATAL_ERROR "wineboot made no ${PREFIX}/system.reg:\n${output}")
    endif()
    string(TIMESTAMP finished "%s")
    math(EXPR seconds "${finished} - ${started}")
    message(STATUS "Made the Wine prefix in ${seconds} s")
endif()
