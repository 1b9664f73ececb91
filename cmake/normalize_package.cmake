# Run by cpack on each package it made, before it copies it out and writes its checksum. The ZIP
# writer records the builder's uid and gid and lists files in whatever order the folder gives
# them; strip-nondeterminism sorts the entries, zeroes their owners, sets one mode for programs
# and one for other files, and dates every entry SOURCE_DATE_EPOCH (set by
# reproducible_package.cmake, as is the zone the dates are written in).
find_program(STRIP_NONDETERMINISM strip-nondeterminism)
if(NOT STRIP_NONDETERMINISM)
    message(FATAL_ERROR "strip-nondeterminism is needed to pack a ZIP that every builder gets alike "
                        "(on Debian: apt-get install strip-nondeterminism)")
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    execute_process(COMMAND ${STRIP_NONDETERMINISM} --type zip --timestamp $ENV{SOURCE_DATE_EPOCH} ${package}
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "strip-nondeterminism failed on ${package}: ${status}")
    endif()
endforeach()
