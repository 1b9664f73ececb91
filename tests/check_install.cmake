# Installs BUILD_DIR into the fresh prefix PREFIX and fails unless the tool, its man page and its
# README and licence land where a user's PATH, man and documentation readers look.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install ${BUILD_DIR} failed: ${status}")
endif()
foreach(installed bin/kestal_convert share/man/man1/kestal_convert.1 share/doc/kestal_convert/README.md
                  share/doc/kestal_convert/LICENSE)
    if(NOT EXISTS ${PREFIX}/${installed})
        message(FATAL_ERROR "cmake --install placed no ${installed}")
    endif()
endforeach()
