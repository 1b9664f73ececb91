# Writes RELEASE_LIST_HEADER, the C++ tests' list of releases and message wordings, from
# tests/releases.tsv, and configures again where that file changes.
set(release_list_source ${CMAKE_CURRENT_LIST_DIR}/releases.tsv)
set(RELEASE_LIST_DIR ${PROJECT_BINARY_DIR}/release_list)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${release_list_source})
file(READ ${release_list_source} text)
# A semicolon would part a CMake list: it is put back as the header is written.
string(REPLACE ";" "<semicolon>" text "${text}")
string(REPLACE "\n" ";" lines "${text}")
set(release_rows)
set(message_rows)
foreach(line IN LISTS lines)
    if(line STREQUAL "" OR line MATCHES "^#")
        continue()
    endif()
    string(REPLACE "\t" ";" fields "${line}")
    list(GET fields 0 kind)
    list(LENGTH fields count)
    if(kind STREQUAL "release" AND count EQUAL 8)
        list(GET fields 1 id)
        list(GET fields 2 tape)
        list(GET fields 3 size)
        list(GET fields 4 offset)
        list(GET fields 5 length)
        list(GET fields 6 image)
        list(GET fields 7 version)
        string(APPEND release_rows "    release{.id = \"${id}\", .tape_name = \"${tape}\", .version = \"${version}\", "
               ".tape_size = ${size}, .payload_offset = ${offset}, .payload_length = ${length}, "
               ".image_name = \"${image}\"},\n")
    elseif(kind STREQUAL "message" AND count EQUAL 3)
        list(GET fields 1 ended)
        list(GET fields 2 wording)
        string(REPLACE "\"" "\\\"" wording "${wording}")
        string(APPEND message_rows "    message_wording{outcome::${ended}, \"${wording}\"},\n")
    else()
        message(FATAL_ERROR "${release_list_source}: not a release of 8 fields or a message of 3: ${line}")
    endif()
endforeach()
string(REPLACE "<semicolon>" ";" message_rows "${message_rows}")
file(CONFIGURE OUTPUT ${RELEASE_LIST_DIR}/release_list.h CONTENT [[// Written by the build from tests/releases.tsv.
#pragma once

inline constexpr std::array releases{
@release_rows@};

inline constexpr std::array message_wordings{
@message_rows@};
]] @ONLY)
