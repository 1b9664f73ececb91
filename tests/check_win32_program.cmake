# Fails unless PROGRAM is a stripped 32-bit Windows console executable under 32 KiB, importing only
# functions listed in REVIEWED_IMPORTS, of DLLs every Windows has.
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

# The functions it imports, as "DLL function" lines: objdump lists each DLL's below its name.
file(STRINGS ${REVIEWED_IMPORTS} reviewed REGEX "^[^#]")
string(REPLACE "\n" ";" lines "${headers}")
set(dll)
set(imports)
foreach(line IN LISTS lines)
    if(line MATCHES "DLL Name: ([^ \t\r]+)")
        set(dll ${CMAKE_MATCH_1})
        if(NOT dll IN_LIST system_dlls)
            message(FATAL_ERROR "${PROGRAM} needs ${dll}, which a bare Windows lacks")
        endif()
    elseif(line MATCHES "^[ \t\r]*$")
        set(dll)
    elseif(dll AND line MATCHES "^[ \t]+[0-9a-f]+[ \t]+[0-9]+[ \t]+([^ \t\r]+)")
        list(APPEND imports "${dll} ${CMAKE_MATCH_1}")
    endif()
endforeach()
if(NOT imports)
    message(FATAL_ERROR "no imports found in ${PROGRAM}: objdump's output has changed form")
endif()
foreach(import IN LISTS imports)
    if(NOT import IN_LIST reviewed)
        message(FATAL_ERROR "${PROGRAM} imports ${import}, which is not in ${REVIEWED_IMPORTS}: check that "
                            "Windows XP has it, and list it there")
    endif()
endforeach()
list(LENGTH imports import_count)
message(STATUS "imports ${import_count} functions, each one reviewed")

# A download that stays small: the program and its resources, no runtime library.
file(SIZE ${PROGRAM} program_size)
if(program_size GREATER_EQUAL 32768)
    message(FATAL_ERROR "${PROGRAM} is ${program_size} bytes, not under 32 KiB")
endif()

# A symbol table would carry the build's file names and make the download larger.
execute_process(COMMAND ${OBJDUMP} -t ${PROGRAM} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT symbols MATCHES "SYMBOL TABLE:[\r\n]+no symbols")
    message(FATAL_ERROR "${PROGRAM} is not stripped")
endif()
