# Says at configure time, where everyone sees it, which tests will be skipped here and why: a
# skipped test's own reason stands only in the test log.

# The end-to-end tests mount mirror_fs.py, a FUSE file system in Python on fusepy: one script
# serves the native tests and the Windows build's under wine, with nothing to build for the host.
# Debian's python3-fusepy is for Debian's own Python.
set(MIRROR_FS_PYTHON /usr/bin/python3 CACHE FILEPATH "Python 3 with fusepy, to mount the tests' FUSE file systems")
set(probe ${CMAKE_CURRENT_BINARY_DIR}/fuse_probe)
file(REMOVE_RECURSE ${probe})
file(MAKE_DIRECTORY ${probe}/backing ${probe}/view)
execute_process(COMMAND ${MIRROR_FS_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/mirror_fs.py ${probe}/backing ${probe}/view
                RESULT_VARIABLE mount_status ERROR_VARIABLE mount_error OUTPUT_QUIET TIMEOUT 30)
if(mount_status EQUAL 0)
    execute_process(COMMAND fusermount -u -z ${probe}/view OUTPUT_QUIET ERROR_QUIET)
else()
    string(STRIP "${mount_error}" mount_error)
    if(NOT mount_error)
        set(mount_error "${MIRROR_FS_PYTHON}: ${mount_status}")
    endif()
    message(WARNING "No FUSE file system can be mounted here, so the tests on FUSE file systems will be "
                    "skipped: ${mount_error}")
endif()
file(REMOVE_RECURSE ${probe})

if(NOT WIN32)
    find_program(MAN_PROGRAM man)
    if(NOT MAN_PROGRAM)
        message(WARNING "man is not installed: the man page's test will be skipped. On Debian: apt-get install man-db")
    endif()
endif()

if(NOT EXISTS /dev/full)
    message(WARNING "This system has no /dev/full: the two tests that write to a full device will be skipped.")
endif()
