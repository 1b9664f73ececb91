# Says at configure time, where everyone sees it, every piece that is missing here and which tests
# it skips, each piece with what to do about it: a skipped test's own reason stands only in the
# test log.
set(missing_pieces)

# The end-to-end tests mount mirror_fs.py, a FUSE file system in Python on fusepy: one script
# serves the native tests and the Windows build's under wine, with nothing to build for the host.
# Debian's python3-fusepy is for Debian's own Python, MIRROR_FS_PYTHON (test_run.cmake). The check
# does what a test does: it mounts a view and unmounts it again, and where it cannot, says every
# reason at once. Its folder lies in the build folder, whatever ends it.
set(fuse_check_folder ${CMAKE_CURRENT_BINARY_DIR}/fuse_check_at_configure)
execute_process(COMMAND ${CMAKE_COMMAND} -E env PYTHONDONTWRITEBYTECODE=1
                        ${MIRROR_FS_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/clear_scratch.py ${fuse_check_folder}
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} -E env TMPDIR=${fuse_check_folder} PYTHONDONTWRITEBYTECODE=1
                        ${MIRROR_FS_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/mirror_fs.py --check
                RESULT_VARIABLE check_status ERROR_VARIABLE fuse_problems OUTPUT_QUIET TIMEOUT 60)
string(STRIP "${fuse_problems}" fuse_problems)
if(NOT check_status STREQUAL "0")
    if(check_status MATCHES "^[0-9]+$")
        set(check_status "exit status ${check_status}")
    endif()
    if(fuse_problems STREQUAL "")
        set(fuse_problems "mirror_fs.py --check gave no reason (${check_status})")
    endif()
    # One problem a line; a semicolon would split a line in two.
    string(REPLACE ";" "," fuse_problems "${fuse_problems}")
    string(REPLACE "\n" ";" fuse_problems "${fuse_problems}")
    list(APPEND missing_pieces ${fuse_problems})
    # No test mounts a view then: one that mounts where the check failed may never unmount.
    list(JOIN fuse_problems " / " check_failed)
    list(APPEND test_environment "MIRROR_FS_CHECK_FAILED=${check_failed}")
endif()
if(missing_pieces)
    list(TRANSFORM missing_pieces PREPEND "  - ")
    list(PREPEND missing_pieces "No FUSE file system can be mounted and unmounted here, so the tests on FUSE file systems will be skipped:")
endif()

if(NOT CMAKE_CROSSCOMPILING)
    # The checks of the FUSE fixture make bind mounts, a tmpfs and views of their own in a mount
    # namespace of their own: as root, or as another user in a user namespace.
    execute_process(COMMAND id -u OUTPUT_VARIABLE user OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(user STREQUAL "0")
        set(namespace unshare --mount)
    else()
        set(namespace unshare --mount --map-root-user)
    endif()
    execute_process(COMMAND ${namespace} true RESULT_VARIABLE namespace_status OUTPUT_QUIET
                    ERROR_VARIABLE namespace_error ERROR_STRIP_TRAILING_WHITESPACE)
    if(NOT namespace_status STREQUAL "0")
        list(JOIN namespace " " namespace)
        if(user STREQUAL "0")
            set(advice "where / is no mount point, as in a plain chroot, the mounts made in it cannot be kept from the rest of the system: run the tests outside the chroot, or make its root a mount point first (mount --bind DIR DIR, then chroot DIR)")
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
        string(REPLACE ";" "," namespace_error "${namespace_error}")
        list(APPEND missing_pieces "No mount namespace can be made here (${namespace}: ${namespace_error}), so the checks of the scratch clearing and of the FUSE check will be skipped in part: ${advice}.")
    elseif(NOT user STREQUAL "0")
        # fusermount mounts nothing for a user namespace's root.
        list(APPEND missing_pieces "As a user other than root, the check of the scratch clearing mounts no FUSE file system of its own but views, nor a view inside a view (its rows for sshfs, another user's view, a view in a view and mounts in and on views will be skipped): run the tests as root to try them.")
    endif()
endif()

if(NOT WIN32)
    find_program(MAN_PROGRAM man)
    if(NOT MAN_PROGRAM)
        list(APPEND missing_pieces "man is missing, so the man page's test will be skipped (on Debian: apt-get install man-db)")
    endif()
endif()

if(NOT EXISTS /dev/full)
    list(APPEND missing_pieces "This system has no /dev/full, so the two tests that write to a full device will be skipped.")
endif()

if(missing_pieces)
    list(JOIN missing_pieces "\n" missing_text)
    message(WARNING "${missing_text}\n"
                    "After a test run, each skipped test's reason stands in "
                    "${PROJECT_BINARY_DIR}/Testing/Temporary/LastTest.log.")
endif()
