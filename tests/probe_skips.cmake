# Says at configure time, where everyone sees it, which tests will be skipped here and why: a
# skipped test's own reason stands only in the test log.

# The end-to-end tests mount mirror_fs.py, a FUSE file system in Python on fusepy: one script
# serves the native tests and the Windows build's under wine, with nothing to build for the host.
# Debian's python3-fusepy is for Debian's own Python.
set(MIRROR_FS_PYTHON /usr/bin/python3 CACHE FILEPATH "Python 3 with fusepy, to mount the tests' FUSE file systems")
# The probe does what a test does: it mounts a view and unmounts it again. mirror_fs.py mounts
# nothing where nothing could unmount it (fusermount is missing where fusepy is installed without
# fuse3), and says so.
set(probe ${CMAKE_CURRENT_BINARY_DIR}/fuse_probe)
file(REMOVE_RECURSE ${probe})
file(MAKE_DIRECTORY ${probe}/backing ${probe}/view)
set(mirror_fs ${MIRROR_FS_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/mirror_fs.py)
execute_process(COMMAND ${mirror_fs} ${probe}/backing ${probe}/view
                RESULT_VARIABLE mount_status ERROR_VARIABLE fuse_problem OUTPUT_QUIET TIMEOUT 30)
if(mount_status EQUAL 0)
    execute_process(COMMAND ${mirror_fs} --unmount ${probe}/view
                    RESULT_VARIABLE unmount_status ERROR_VARIABLE fuse_problem OUTPUT_QUIET TIMEOUT 30)
    if(unmount_status EQUAL 0)
        set(fuse_problem)
    endif()
elseif(NOT fuse_problem)
    set(fuse_problem "${MIRROR_FS_PYTHON}: ${mount_status}")
endif()
if(fuse_problem)
    string(STRIP "${fuse_problem}" fuse_problem)
    message(WARNING "No FUSE file system can be mounted and unmounted here, so the tests on FUSE file "
                    "systems will be skipped: ${fuse_problem}")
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
