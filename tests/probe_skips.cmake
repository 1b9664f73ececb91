# Says at configure time, where everyone sees it, every piece that is missing here and which tests
# it skips, each piece with what to do about it: a skipped test's own reason stands only in the
# test log.
set(missing_pieces)

# The end-to-end tests mount mirror_fs.py, a FUSE file system in Python on fusepy: one script
# serves the native tests and the Windows build's under wine, with nothing to build for the host.
# Debian's python3-fusepy is for Debian's own Python, MIRROR_FS_PYTHON. The check does what a test
# does, in a world of its own: it mounts a view and unmounts it again, and where it cannot, says
# every reason at once.
set(MIRROR_FS_PYTHON /usr/bin/python3 CACHE FILEPATH "Python 3 with fusepy, to mount the tests' FUSE file systems")
if(no_own_world)
    set(fuse_problems "${no_own_world}")
elseif(NOT EXISTS ${MIRROR_FS_PYTHON})
    set(fuse_problems "there is no Python 3 at ${MIRROR_FS_PYTHON} (on Debian: apt-get install python3 python3-fusepy, or set MIRROR_FS_PYTHON)")
else()
    execute_process(COMMAND ${CMAKE_COMMAND} -E env PYTHONDONTWRITEBYTECODE=1
                            ${in_own_world} ${MIRROR_FS_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/mirror_fs.py --check
                    RESULT_VARIABLE check_status ERROR_VARIABLE fuse_problems OUTPUT_QUIET TIMEOUT 60)
    string(STRIP "${fuse_problems}" fuse_problems)
    if(check_status STREQUAL "0")
        set(fuse_problems)
    elseif(fuse_problems STREQUAL "")
        set(fuse_problems "mirror_fs.py --check gave no reason (${check_status})")
    endif()
endif()
if(fuse_problems)
    # One problem a line; a semicolon would split a line in two.
    string(REPLACE ";" "," fuse_problems "${fuse_problems}")
    string(REPLACE "\n" ";" fuse_problems "${fuse_problems}")
    list(JOIN fuse_problems " / " check_failed)
    list(TRANSFORM fuse_problems PREPEND "  - ")
    list(APPEND missing_pieces "No FUSE file system can be mounted and unmounted here, so the tests on FUSE file systems will be skipped:"
         ${fuse_problems})
    # No test mounts a view then.
    list(APPEND test_environment "MIRROR_FS_CHECK_FAILED=${check_failed}")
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
