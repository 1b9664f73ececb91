# What every test run needs, and where every test works: nothing a test makes lies outside the
# build folder. Each test works in a folder of its own in the scratch folder, named at random, so
# that two runs in one build folder never meet. The tests' home (wine's prefix, the browsers'
# settings and caches) lies beside it, kept from run to run.
set(scratch_folder ${CMAKE_CURRENT_BINARY_DIR}/scratch)
set(test_home ${CMAKE_CURRENT_BINARY_DIR}/home)
set(test_environment HOME=${test_home} WINEPREFIX=${test_home}/.wine XDG_CONFIG_HOME=${test_home}/.config
    XDG_CACHE_HOME=${test_home}/.cache XDG_DATA_HOME=${test_home}/.local/share XDG_STATE_HOME=${test_home}/.local/state
    TMPDIR=${test_home}/tmp XDG_RUNTIME_DIR=${test_home}/run
    # Python keeps no compiled copy of the tests' modules beside them, in the source tree.
    PYTHONDONTWRITEBYTECODE=1)
foreach(folder IN ITEMS tmp run)
    file(MAKE_DIRECTORY ${test_home}/${folder})
    file(CHMOD ${test_home}/${folder} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endforeach()

# Each test runs in a world of its own (own_world.sh): its mounts, its processes and its /tmp end
# with it, however it ends, unseen by the rest of the machine. Where no such world can be made,
# the tests run as they are, and those that mount a view or start a browser are skipped: they are
# told why (KESTAL_CONVERT_TESTS_NO_WORLD), and configuring says so with what to change.
set(in_own_world sh ${CMAKE_CURRENT_LIST_DIR}/own_world.sh ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR} --)
set(no_own_world)
execute_process(COMMAND ${in_own_world} true RESULT_VARIABLE world_status OUTPUT_QUIET
                ERROR_VARIABLE world_error ERROR_STRIP_TRAILING_WHITESPACE)
if(NOT world_status STREQUAL "0")
    execute_process(COMMAND id -u OUTPUT_VARIABLE user OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(user STREQUAL "0")
        set(advice "where / is no mount point, as in a plain chroot, no mount can be kept from the rest of the system: run the tests outside the chroot, or make its root a mount point first (mount --bind DIR DIR, then chroot DIR)")
    else()
        # Each kernel has its own switch for a user's namespaces, if any: the one that is off.
        set(advice "run the tests as root, or on a system that gives users namespaces (a chroot or an emulator such as qemu-user gives none)")
        foreach(switch IN ITEMS "kernel/unprivileged_userns_clone:0:1" "user/max_user_namespaces:0:15000"
                                "kernel/apparmor_restrict_unprivileged_userns:1:0")
            string(REPLACE ":" ";" switch "${switch}")
            list(GET switch 0 setting)
            list(GET switch 1 off)
            list(GET switch 2 on)
            if(EXISTS /proc/sys/${setting})
                file(READ /proc/sys/${setting} value)
                string(STRIP "${value}" value)
                if(value STREQUAL off)
                    string(REPLACE "/" "." setting "${setting}")
                    set(advice "run the tests as root, or allow users namespaces (as root: sysctl -w ${setting}=${on})")
                endif()
            endif()
        endforeach()
    endif()
    string(REPLACE "\n" " " world_error "${world_error}")
    string(REPLACE ";" "," no_own_world "no test can have a world of its own here (own_world.sh: ${world_error}): ${advice}")
    set(in_own_world)
    list(APPEND test_environment "KESTAL_CONVERT_TESTS_NO_WORLD=${no_own_world}")
endif()

# No test waits long for what has hung (a view that stopped, a browser that never answers): each
# is given what its work takes on the slowest machine tried, a few times over.
if(CMAKE_CROSSCOMPILING_EMULATOR)
    set(test_timeout 600)
else()
    set(test_timeout 120)
endif()

# What a test takes of memory at most, in MiB: a test's program and a FUSE view's Python natively,
# a wine and its server, or an emulator; a test in a browser says its own (KESTAL_TEST_MEMORY_MIB).
# No share is larger than all the memory there is, so that every test can run, alone if need be.
if(WIN32 AND CMAKE_CROSSCOMPILING_EMULATOR)
    set(test_memory_mib 256)
elseif(CMAKE_CROSSCOMPILING_EMULATOR)
    set(test_memory_mib 128)
else()
    set(test_memory_mib 64)
endif()
function(memory_share mib result)
    if(mib GREATER usable_memory_mib)
        set(mib ${usable_memory_mib})
    endif()
    set(${result} "memory:${mib}" PARENT_SCOPE)
endfunction()
memory_share(${test_memory_mib} test_memory_share)

add_test(NAME tests_have_their_home_temporary_folder_and_wine_prefix_in_the_build_folder
         COMMAND ${CMAKE_COMMAND} -D TEST_HOME=${test_home} -P ${CMAKE_CURRENT_LIST_DIR}/check_test_environment.cmake)
add_test(NAME every_test_has_a_timeout_and_a_share_of_memory
         COMMAND ${CMAKE_COMMAND} -D CTEST=${CMAKE_CTEST_COMMAND} -D BUILD_DIR=${PROJECT_BINARY_DIR}
                 -P ${CMAKE_CURRENT_LIST_DIR}/check_test_properties.cmake)

# Gives every test of this folder the environment above, its timeout and its share of memory.
function(place_tests_in_build_folder)
    get_property(tests DIRECTORY PROPERTY TESTS)
    set_property(TEST ${tests} APPEND PROPERTY ENVIRONMENT ${test_environment})
    foreach(test IN LISTS tests)
        get_test_property(${test} TIMEOUT timeout)
        if(NOT timeout)
            set_tests_properties(${test} PROPERTIES TIMEOUT ${test_timeout})
        endif()
        get_test_property(${test} KESTAL_TEST_MEMORY_MIB mib)
        if(NOT mib)
            set(mib ${test_memory_mib})
        endif()
        memory_share(${mib} share)
        set_tests_properties(${test} PROPERTIES RESOURCE_GROUPS ${share})
    endforeach()
endfunction()
# The same for the tests a GoogleTest program lists when the tests run, which it lists and runs
# through the command its target names: one that gives it the environment and its world too,
# since CMake's lists of properties cannot carry them to them. env runs the world in its own place,
# so that the world's parent is ctest itself, with whose end it ends.
find_program(ENV_PROGRAM env)
if(NOT ENV_PROGRAM)
    set(ENV_PROGRAM ${CMAKE_COMMAND} -E env)
endif()
set(discovered_test_properties PROPERTIES TIMEOUT ${test_timeout} RESOURCE_GROUPS ${test_memory_share})
function(run_googletests_in_build_folder target)
    set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR
                 ${ENV_PROGRAM} ${test_environment} ${in_own_world} ${CMAKE_CROSSCOMPILING_EMULATOR})
endfunction()
