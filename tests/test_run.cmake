# What every test run needs first, and where every test works: nothing a test makes lies outside
# the build folder. Each test works in a folder of its own in the scratch folder, where a run that
# is killed leaves its folders and maybe FUSE views whose processes died with it: the next run
# clears them before its first test. The tests' home (wine's prefix, the browsers' settings and
# caches), their temporary folder (wine's server keeps its socket there) and their runtime folder
# lie beside it, kept from run to run, there before the first program runs.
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

# The clearing reads the mount table, whose paths may hold any byte, in Python; so does the FUSE
# fixture, with fusepy.
set(MIRROR_FS_PYTHON /usr/bin/python3 CACHE FILEPATH "Python 3 with fusepy, to mount the tests' FUSE file systems")
if(NOT EXISTS ${MIRROR_FS_PYTHON})
    message(FATAL_ERROR "The tests need Python 3 at ${MIRROR_FS_PYTHON}, which is missing, to clear their scratch "
                        "folder (on Debian: apt-get install python3 python3-fusepy; or set MIRROR_FS_PYTHON, or "
                        "configure with -D BUILD_TESTING=OFF for the tool alone).")
endif()
add_test(NAME scratch_folder_cleared
         COMMAND ${MIRROR_FS_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/clear_scratch.py ${scratch_folder})
# No test waits long for what has hung (a view that stopped, a browser that never answers): each
# is given what its work takes on the slowest machine tried, a few times over.
if(CMAKE_CROSSCOMPILING_EMULATOR)
    set(test_timeout 600)
else()
    set(test_timeout 120)
endif()
set_tests_properties(scratch_folder_cleared PROPERTIES FIXTURES_SETUP test_run TIMEOUT ${test_timeout}
                     ENVIRONMENT PYTHONDONTWRITEBYTECODE=1)

add_test(NAME tests_have_their_home_temporary_folder_and_wine_prefix_in_the_build_folder
         COMMAND ${CMAKE_COMMAND} -D TEST_HOME=${test_home} -P ${CMAKE_CURRENT_LIST_DIR}/check_test_environment.cmake)

# Gives every test of this folder the environment above and the cleared scratch folder.
function(place_tests_in_build_folder)
    get_property(tests DIRECTORY PROPERTY TESTS)
    foreach(test IN LISTS tests)
        get_test_property(${test} FIXTURES_SETUP sets_up)
        if(sets_up)
            list(REMOVE_ITEM tests ${test})
        endif()
    endforeach()
    set_property(TEST ${tests} APPEND PROPERTY ENVIRONMENT ${test_environment})
    set_property(TEST ${tests} APPEND PROPERTY FIXTURES_REQUIRED test_run)
    foreach(test IN LISTS tests)
        get_test_property(${test} TIMEOUT timeout)
        if(NOT timeout)
            set_tests_properties(${test} PROPERTIES TIMEOUT ${test_timeout})
        endif()
    endforeach()
endfunction()
# The same for the tests a GoogleTest program lists when the tests run, which it lists and runs
# through the command its target names: one that gives it the environment too, since CMake's lists
# of properties cannot carry it to them.
set(discovered_test_properties PROPERTIES FIXTURES_REQUIRED test_run TIMEOUT ${test_timeout})
function(run_googletests_in_build_folder target)
    set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR
                 ${CMAKE_COMMAND} -E env ${test_environment} ${CMAKE_CROSSCOMPILING_EMULATOR})
endfunction()
