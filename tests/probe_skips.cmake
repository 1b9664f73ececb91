# Says at configure time, where everyone sees it, every piece that is missing here and which tests
# it skips, each piece with what to do about it: a skipped test's own reason stands only in the
# test log.
set(missing_pieces)

# The end-to-end tests mount mirror_fs.py, a FUSE file system in Python on fusepy: one script
# serves the native tests and the Windows build's under wine, with nothing to build for the host.
# Debian's python3-fusepy is for Debian's own Python.
set(MIRROR_FS_PYTHON /usr/bin/python3 CACHE FILEPATH "Python 3 with fusepy, to mount the tests' FUSE file systems")
if(NOT EXISTS ${MIRROR_FS_PYTHON})
    list(APPEND missing_pieces "${MIRROR_FS_PYTHON} is missing, and with it fusepy (on Debian: apt-get install python3-fusepy)")
else()
    # The check does what a test does: it mounts a view and unmounts it again, and where it cannot,
    # says every reason at once.
    execute_process(COMMAND ${MIRROR_FS_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/mirror_fs.py --check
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
    endif()
endif()
if(missing_pieces)
    list(TRANSFORM missing_pieces PREPEND "  - ")
    list(PREPEND missing_pieces "No FUSE file system can be mounted and unmounted here, so the tests on FUSE file systems will be skipped:")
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
