# Runs Steinberg's VST3 validator on a built bundle and fails on any failed test.
#   cmake -DVALIDATOR=<path> -DBUNDLE=<path> [-DOPTIONS="-e -l"] -P RunValidator.cmake
# Prints "Skipped: ..." and passes when the validator is not installed.

if(NOT EXISTS "${VALIDATOR}")
    message("Skipped: no VST3 validator at ${VALIDATOR} (set TESSALINE_VST3_VALIDATOR to run it)")
    return()
endif()

# The validator names the module after the bundle's folder, so the path must end in it.
get_filename_component(bundle "${BUNDLE}" ABSOLUTE)
separate_arguments(options UNIX_COMMAND "${OPTIONS}")
execute_process(COMMAND "${VALIDATOR}" ${options} "${bundle}"
                OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE exitCode)
message("${output}")

string(REGEX MATCH "Result: ([0-9]+) tests passed, ([0-9]+) tests failed" result "${output}")
if(NOT result)
    message(FATAL_ERROR "The validator gave no result (exit code ${exitCode})")
endif()
if(NOT CMAKE_MATCH_2 EQUAL 0 OR NOT CMAKE_MATCH_1 GREATER 0 OR NOT exitCode EQUAL 0)
    message(FATAL_ERROR "${CMAKE_MATCH_2} validator tests failed (exit code ${exitCode})")
endif()
