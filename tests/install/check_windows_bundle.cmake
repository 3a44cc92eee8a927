# Checks the Windows release bundle as a user gets it: the zip holds exactly the screen saver,
# the program, and the three documents with Windows line ends; both executables are the same
# 32-bit Windows GUI program and each carries the version record 1.0.0.8 / "1.00.0008", as the
# executable checker of the Windows builds (tests/windows/host) reads them back.
#
# cmake -DBUNDLE=<zip> -DSOURCE_DIR=<repository> -DWORK_DIR=<scratch folder>
#       -DEXECUTABLE_TEST=<windows_executable_test> -P check_windows_bundle.cmake

cmake_minimum_required(VERSION 3.25)

set(expected_files LICENSE.txt README.txt CREDITS.txt slideshow.exe slideshow.scr)

function(fail text)
    message(SEND_ERROR "${text}")
endfunction()

foreach(variable BUNDLE SOURCE_DIR WORK_DIR)
    if(NOT ${variable})
        message(FATAL_ERROR "check_windows_bundle.cmake needs -D${variable}=...")
    endif()
endforeach()
if(NOT EXISTS "${EXECUTABLE_TEST}")
    message(FATAL_ERROR "${EXECUTABLE_TEST} does not exist: build the target windows_test_tools")
endif()
if(NOT EXISTS "${BUNDLE}")
    message(FATAL_ERROR "${BUNDLE} does not exist: build the target windows_bundle")
endif()

# --- What the zip holds -----------------------------------------------------------------------

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(ARCHIVE_EXTRACT INPUT "${BUNDLE}" DESTINATION "${WORK_DIR}")
file(GLOB_RECURSE found LIST_DIRECTORIES true RELATIVE "${WORK_DIR}" "${WORK_DIR}/*")
list(SORT found)
list(SORT expected_files)
if(NOT found STREQUAL expected_files)
    fail("the bundle holds [${found}], not [${expected_files}]")
endif()

# --- The documents ------------------------------------------------------------------------------

# Each document is its source with every line ending in CR LF.
foreach(pair "README.txt=packaging/README.txt" "CREDITS.txt=assets/CREDITS.md"
        "LICENSE.txt=LICENSE")
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 bundled)
    list(GET pair 1 source)
    if(NOT EXISTS "${WORK_DIR}/${bundled}")
        continue()
    endif()
    # Compared by hash: file(READ) drops carriage returns, file(WRITE) keeps them.
    file(READ "${SOURCE_DIR}/${source}" text)
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE "${WORK_DIR}/${bundled}.expected" "${text}")
    file(SHA256 "${WORK_DIR}/${bundled}.expected" expected_hash)
    file(SHA256 "${WORK_DIR}/${bundled}" hash)
    if(NOT hash STREQUAL expected_hash)
        fail("${bundled} is not ${source} with Windows line ends")
    endif()
endforeach()

# --- The executables ----------------------------------------------------------------------------

# Both are the 32-bit Windows GUI program with its version record, icon and manifest, and the
# same file: read back by the Windows builds' executable checker, which reads the build's own.
if(EXISTS "${WORK_DIR}/slideshow.exe" AND EXISTS "${WORK_DIR}/slideshow.scr")
    execute_process(COMMAND "${EXECUTABLE_TEST}"
            --exe "${WORK_DIR}/slideshow.exe" --scr "${WORK_DIR}/slideshow.scr"
            --ico "${SOURCE_DIR}/assets/slideshow.ico" --bits 32
        OUTPUT_VARIABLE checked ERROR_VARIABLE checked RESULT_VARIABLE failed)
    if(failed)
        fail("the bundled executables fail their checks:\n${checked}")
    endif()
endif()

message(STATUS "Checked ${BUNDLE}: ${found}")
