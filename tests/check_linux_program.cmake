# Fails unless PROGRAM, a Linux download, is a static, stripped program under 1 MiB that runs on
# the oldest processor promised for it: for 32-bit ARM (ARCH arm), an ARMv5TE (an ARM926 or an
# XScale, and so every Raspberry Pi).
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${READELF} --program-headers --sections --arch-specific ${PROGRAM}
                OUTPUT_VARIABLE headers RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${READELF} failed on ${PROGRAM}: ${status}")
endif()

# A dynamically linked program names its loader (INTERP) and the libraries it needs (DYNAMIC).
if(headers MATCHES "[ \t](INTERP|DYNAMIC)[ \t]")
    message(FATAL_ERROR "${PROGRAM} is dynamically linked: it has a ${CMAKE_MATCH_1} program header")
endif()
if(NOT headers MATCHES "[ \t]LOAD[ \t]")
    message(FATAL_ERROR "no program headers found in ${PROGRAM}: readelf's output has changed form")
endif()
# A symbol table would carry the build's file names and make the download larger.
if(headers MATCHES "[ \t]\\.symtab[ \t]")
    message(FATAL_ERROR "${PROGRAM} is not stripped")
endif()

file(SIZE ${PROGRAM} program_size)
if(program_size GREATER_EQUAL 1048576)
    message(FATAL_ERROR "${PROGRAM} is ${program_size} bytes, not under 1 MiB")
endif()

if(ARCH STREQUAL "arm")
    # What an ARMv5TE processor runs: v5TE and every architecture before it. Not v5TEJ (Jazelle),
    # which XScale lacks, nor v6 on.
    set(runs_on_armv5te "Pre-v4" v4 v4T v5T v5TE)
    if(NOT headers MATCHES "Tag_CPU_arch: ([^\r\n]+)")
        message(FATAL_ERROR "${PROGRAM} names no Tag_CPU_arch")
    endif()
    if(NOT CMAKE_MATCH_1 IN_LIST runs_on_armv5te)
        message(FATAL_ERROR "${PROGRAM} is built for ${CMAKE_MATCH_1}, which an ARMv5TE processor cannot run")
    endif()
    message(STATUS "built for ${CMAKE_MATCH_1}")
endif()
message(STATUS "static, stripped, ${program_size} bytes")
