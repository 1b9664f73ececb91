# Usage: cmake -D FOLDER=... -P clear_scratch.cmake
# Empties FOLDER, in which each test makes a folder of its own, of whatever a killed run left
# there: first the FUSE views mounted in it whose processes died with the run, then the folders.
# It never deletes across a mount point: any other mount in FOLDER (a bind mount, a tmpfs, a
# network drive) stops it with the mount named, and nothing in FOLDER is removed.
cmake_minimum_required(VERSION 3.25)
file(MAKE_DIRECTORY "${FOLDER}")
# The kernel names each mount point by its real path: a build folder reached through a symlink is
# compared as what it really is.
file(REAL_PATH "${FOLDER}" real_folder)
set(other_mounts)
if(EXISTS /proc/self/mountinfo)
    find_program(FUSERMOUNT NAMES fusermount fusermount3)
    file(STRINGS /proc/self/mountinfo mounts)
    foreach(mount IN LISTS mounts)
        # The fifth field is the mount point; the type and the source follow the " - " separator.
        if(NOT mount MATCHES "^[^ ]+ [^ ]+ [^ ]+ [^ ]+ ([^ ]+) .* - ([^ ]+) ([^ ]+) ")
            continue()
        endif()
        set(type "${CMAKE_MATCH_2}")
        set(source "${CMAKE_MATCH_3}")
        # The kernel writes a space, tab, line end or backslash in a path as an octal escape.
        set(mount_point "${CMAKE_MATCH_1}")
        foreach(escape IN ITEMS "040: " "011:\t" "012:\n" "134:\\")
            string(SUBSTRING "${escape}" 0 3 code)
            string(SUBSTRING "${escape}" 4 -1 character)
            string(REPLACE "\\${code}" "${character}" mount_point "${mount_point}")
        endforeach()
        cmake_path(IS_PREFIX real_folder "${mount_point}" NORMALIZE inside)
        if(NOT inside)
            continue()
        endif()
        # A view of mirror_fs.py calls its file system Mirror.
        if(NOT (type MATCHES "^fuse" AND source STREQUAL "Mirror"))
            list(APPEND other_mounts "${mount_point} (${type} ${source})")
            continue()
        endif()
        if(FUSERMOUNT)
            execute_process(COMMAND ${FUSERMOUNT} -u -z "${mount_point}" RESULT_VARIABLE status)
        else()
            execute_process(COMMAND umount -l "${mount_point}" RESULT_VARIABLE status)
        endif()
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "cannot unmount the view ${mount_point} that an earlier test run left")
        endif()
        message(STATUS "unmounted the view ${mount_point} that an earlier test run left")
    endforeach()
endif()
if(other_mounts)
    list(JOIN other_mounts "\n  " other_mounts)
    message(FATAL_ERROR "${FOLDER} holds mounts that are no test's view, so nothing in it was removed; "
                        "unmount them, then run the tests again:\n  ${other_mounts}")
endif()
file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}")
