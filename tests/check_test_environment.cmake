# Fails unless the test's home, temporary folder, runtime folder, XDG folders and wine prefix all
# lie in TEST_HOME, in the build folder: a test given the user's own would write into them.
cmake_minimum_required(VERSION 3.25)
foreach(name IN ITEMS HOME TMPDIR XDG_RUNTIME_DIR XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME XDG_STATE_HOME
                      WINEPREFIX)
    string(FIND "$ENV{${name}}/" "${TEST_HOME}/" at)
    if(NOT at EQUAL 0)
        message(FATAL_ERROR "${name} is \"$ENV{${name}}\", not in ${TEST_HOME}")
    endif()
endforeach()
message(STATUS "every folder of the tests' own lies in ${TEST_HOME}")
