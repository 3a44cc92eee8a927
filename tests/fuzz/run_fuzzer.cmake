# Runs one fuzz target for a bounded time: cmake -DFUZZER=<program> -DCORPUS=<directory>
#   -DSEEDS=<files or directories> -DSECONDS=<n> [-DDICTIONARY=<file>] -P run_fuzzer.cmake
# The corpus directory keeps what the fuzzer finds for the next run; the seeds are read only.
# A crash leaves its input beside the corpus as crash-<hash>, and fails the run.
foreach(variable FUZZER CORPUS SEEDS SECONDS)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "run_fuzzer.cmake needs -D${variable}=...")
    endif()
endforeach()

get_filename_component(work "${CORPUS}" DIRECTORY)
set(seed_directory "${CORPUS}-seeds")
file(MAKE_DIRECTORY "${CORPUS}" "${seed_directory}")
# libFuzzer takes directories: a file among its arguments would run just that input.
foreach(seed IN LISTS SEEDS)
    if(IS_DIRECTORY "${seed}")
        file(GLOB files "${seed}/*")
    else()
        set(files "${seed}")
    endif()
    file(COPY ${files} DESTINATION "${seed_directory}")
endforeach()

set(options "-max_total_time=${SECONDS}" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1
    "-artifact_prefix=${work}/")
if(DICTIONARY)
    list(APPEND options "-dict=${DICTIONARY}")
endif()
execute_process(
    COMMAND "${FUZZER}" ${options} "${CORPUS}" "${seed_directory}"
    RESULT_VARIABLE result
    ERROR_VARIABLE log)
string(REGEX MATCH "Done [0-9]+ runs in [0-9]+ second" done "${log}")
string(REGEX MATCH "stat::number_of_executed_units: *[0-9]+" units "${log}")
# The last of libFuzzer's status lines is the final state.
string(REGEX MATCHALL "cov: [0-9]+ ft: [0-9]+ corp: [0-9]+/[0-9]+[a-zA-Z]*" states "${log}")
list(POP_BACK states coverage)
if(NOT result EQUAL 0)
    message("${log}")
    message(FATAL_ERROR "${FUZZER} failed (${result}): see the crash input in ${work}")
endif()
message("${done}s; ${units}; final ${coverage}")
