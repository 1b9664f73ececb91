# Fails unless man renders PAGE without a single warning.
cmake_minimum_required(VERSION 3.25)
if(NOT MAN)
    message(STATUS "man is not installed (on Debian: apt-get install man-db): the page is not rendered")
    return()
endif()
execute_process(COMMAND ${MAN} --warnings -l ${PAGE} OUTPUT_VARIABLE page ERROR_VARIABLE warnings
                RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "man --warnings -l ${PAGE} (status ${status}):\n${warnings}")
endif()
if(NOT page MATCHES "EXIT STATUS")
    message(FATAL_ERROR "man rendered no EXIT STATUS section from ${PAGE}")
endif()
