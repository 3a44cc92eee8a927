# Runs lintian on the Debian package PACKAGE and fails on any hardening tag (hardening-no-pie,
# hardening-no-relro, hardening-no-bindnow, hardening-no-fortify-functions, ...), whatever its
# severity.
find_program(LINTIAN lintian REQUIRED)
execute_process(
    COMMAND "${LINTIAN}" --tag-display-limit 0 --display-info --display-experimental "${PACKAGE}"
    OUTPUT_VARIABLE report ERROR_VARIABLE errors RESULT_VARIABLE status)
message("lintian ${PACKAGE} (status ${status}):\n${report}${errors}")
if(NOT EXISTS "${PACKAGE}" OR report STREQUAL "" AND NOT status EQUAL 0)
    message(FATAL_ERROR "lintian could not read ${PACKAGE}")
endif()
string(REGEX MATCHALL "[^\n]*hardening-[^\n]*" hardening_tags "${report}")
if(hardening_tags)
    list(JOIN hardening_tags "\n" listed)
    message(FATAL_ERROR "lintian reports hardening tags:\n${listed}")
endif()
