# Installs BUILD_DIR into the fresh prefix PREFIX and fails unless the tool, its man page and its
# README and licence land where INSTALLED, a comma-separated list, says: where a user's PATH, man
# and documentation readers look, or for a download in the one folder it unpacks into.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install ${BUILD_DIR} failed: ${status}")
endif()
string(REPLACE "," ";" INSTALLED "${INSTALLED}")
foreach(installed IN LISTS INSTALLED)
    if(NOT EXISTS ${PREFIX}/${installed})
        message(FATAL_ERROR "cmake --install placed no ${installed}")
    endif()
endforeach()
