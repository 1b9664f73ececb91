# Included by builds that run clang-tidy (the lint preset). The native build never compiles the
# Windows build's own code: its Windows system calls, the tests' Windows branches and its test of
# the program's resources. Here clang-tidy
# checks every source of the Windows build as clang compiles it for 32-bit Windows, with mingw-w64's
# headers and each target's own definitions, include folders and warnings.
find_program(MINGW_CXX i686-w64-mingw32-g++-posix)
if(NOT MINGW_CXX)
    message(FATAL_ERROR "clang-tidy checks the Windows sources with mingw-w64's headers "
                        "(on Debian: apt-get install g++-mingw-w64-i686-posix)")
endif()
# Clang finds mingw-w64's C headers itself, but not the C++ library of Debian's "12-posix" GCC.
execute_process(COMMAND ${MINGW_CXX} -print-libgcc-file-name OUTPUT_VARIABLE libgcc
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
get_filename_component(mingw_gcc_dir ${libgcc} DIRECTORY)
set(win32_target_flags --target=i686-w64-mingw32 -std=c++20 -nostdinc++
    -isystem ${mingw_gcc_dir}/include/c++
    -isystem ${mingw_gcc_dir}/include/c++/i686-w64-mingw32
    -isystem ${mingw_gcc_dir}/include/c++/backward)

file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.h ${PROJECT_SOURCE_DIR}/tests/*.h)
set(stamp_dir ${PROJECT_BINARY_DIR}/clang_tidy_win32)
file(MAKE_DIRECTORY ${stamp_dir})
# clang-tidy counts the warnings it hid in system headers on every run: only a failed check shows
# what it printed, and still fails.
set(quiet_unless_failed sh -c [[output=$("$@" 2>&1) || ! printf '%s\n' "$output"]] clang-tidy)
set(checked_sources)
foreach(target IN ITEMS kestal_convert_core kestal_convert tape_fixtures convert_release_test end_to_end_test)
    get_target_property(sources ${target} SOURCES)
    get_target_property(target_source_dir ${target} SOURCE_DIR)
    # The Windows build's platform file source stands where the native one does, and its test of the
    # program's resources beside the end-to-end test, whose flags it is built with.
    list(TRANSFORM sources REPLACE "_posix\\.cpp$" "_win32.cpp")
    set(extra_definitions)
    if(target STREQUAL end_to_end_test)
        list(APPEND sources win32_resources_test.cpp)
        list(TRANSFORM win32_resources_test_definitions PREPEND -D OUTPUT_VARIABLE extra_definitions)
    endif()
    foreach(source IN LISTS sources)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${target_source_dir})
        cmake_path(RELATIVE_PATH source BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE name)
        string(MAKE_C_IDENTIFIER ${name} stamp_name)
        set(stamp ${stamp_dir}/${stamp_name}.checked)
        set(includes $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
        set(definitions $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
        add_custom_command(
            OUTPUT ${stamp}
            COMMAND ${quiet_unless_failed} ${CMAKE_CXX_CLANG_TIDY} ${source} -- ${win32_target_flags}
                    "$<$<BOOL:${includes}>:-I$<JOIN:${includes},;-I>>"
                    "$<$<BOOL:${definitions}>:-D$<JOIN:${definitions},;-D>>"
                    ${extra_definitions} "$<TARGET_PROPERTY:${target},COMPILE_OPTIONS>"
            COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
            DEPENDS ${source} ${headers}
            COMMENT "clang-tidy for 32-bit Windows: ${name}"
            COMMAND_EXPAND_LISTS VERBATIM)
        list(APPEND checked_sources ${stamp})
    endforeach()
endforeach()
add_custom_target(clang_tidy_win32 ALL DEPENDS ${checked_sources})
