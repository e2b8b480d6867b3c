# Runs a validator on one file: cmake -DVALIDATOR=program [-DVALIDATOR_ARGS="a b"]
# -DFILE=file -P validate.cmake. Fails when the validator fails or reports an error
# or a warning (desktop-file-validate exits with 0 on warnings), or desktop-file-validate
# gives a hint (two main categories show an entry twice in a menu); appstreamcli's infos pass.
cmake_minimum_required(VERSION 3.25)
if(NOT EXISTS "${FILE}")
    message(FATAL_ERROR "no file to validate: ${FILE}")
endif()
separate_arguments(args UNIX_COMMAND "${VALIDATOR_ARGS}")
execute_process(COMMAND ${VALIDATOR} ${args} ${FILE}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${VALIDATOR} ${VALIDATOR_ARGS} ${FILE}: exit ${result}\n${output}")
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the validator rejected ${FILE}")
endif()
# desktop-file-validate says "error:", "warning:" and "hint:"; appstreamcli tags lines "E:" and "W:".
if(output MATCHES "(error|warning|hint): |(^|\n)[EW]: ")
    message(FATAL_ERROR "the validator reported errors or warnings for ${FILE}")
endif()
