# Fails unless PROGRAM is a stripped 32-bit Windows console executable importing only DLLs every
# Windows has.
cmake_minimum_required(VERSION 3.25)
set(system_dlls KERNEL32.dll msvcrt.dll)

execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE headers RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM} failed: ${status}")
endif()

if(NOT headers MATCHES "Magic[ \t]+010b[ \t]+\\(PE32\\)")
    message(FATAL_ERROR "${PROGRAM} is not a 32-bit (PE32) executable")
endif()
if(NOT headers MATCHES "Subsystem[ \t]+00000003[ \t]+\\(Windows CUI\\)")
    message(FATAL_ERROR "${PROGRAM} is not a console program")
endif()

string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${headers}")
if(NOT imports)
    message(FATAL_ERROR "no imports found in ${PROGRAM}: objdump's output has changed form")
endif()
foreach(import IN LISTS imports)
    string(REPLACE "DLL Name: " "" dll "${import}")
    if(NOT dll IN_LIST system_dlls)
        message(FATAL_ERROR "${PROGRAM} needs ${dll}, which a bare Windows lacks")
    endif()
    message(STATUS "imports ${dll}")
endforeach()

# A symbol table would carry the build's file names and make the download larger.
execute_process(COMMAND ${OBJDUMP} -t ${PROGRAM} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT symbols MATCHES "SYMBOL TABLE:[\r\n]+no symbols")
    message(FATAL_ERROR "${PROGRAM} is not stripped")
endif()
