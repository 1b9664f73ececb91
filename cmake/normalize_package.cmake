# Run by cpack on each package it made, before it copies it out and writes its checksum, so that
# every builder of one commit packs the same bytes. Both archive writers record the builder's uid
# and gid, the files' own dates and modes (which the umask sets), and list files in whatever order
# the folder gives them. The dates become SOURCE_DATE_EPOCH, set by reproducible_package.cmake, as
# is the zone a ZIP's dates are written in.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(package MATCHES "\\.zip$")
        # strip-nondeterminism sorts the entries, zeroes their owners, sets one mode for programs
        # and one for other files, and dates every entry.
        find_program(STRIP_NONDETERMINISM strip-nondeterminism)
        if(NOT STRIP_NONDETERMINISM)
            message(FATAL_ERROR "strip-nondeterminism is needed to pack a ZIP that every builder gets alike "
                                "(on Debian: apt-get install strip-nondeterminism)")
        endif()
        execute_process(COMMAND ${STRIP_NONDETERMINISM} --type zip --timestamp $ENV{SOURCE_DATE_EPOCH} ${package}
                        RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "strip-nondeterminism failed on ${package}: ${status}")
        endif()
    elseif(package MATCHES "\\.tar\\.gz$")
        # Packed anew by GNU tar, which sets all of these itself: entries in name order, owned by
        # 0:0, mode 755 for the program and its folder and 644 for the rest, each dated
        # SOURCE_DATE_EPOCH, in a gzip stream that holds no name or time of its own.
        set(unpacked ${package}.unpacked)
        file(REMOVE_RECURSE ${unpacked})
        file(MAKE_DIRECTORY ${unpacked})
        file(ARCHIVE_EXTRACT INPUT ${package} DESTINATION ${unpacked})
        file(GLOB top RELATIVE ${unpacked} ${unpacked}/*)
        execute_process(COMMAND tar --create --format=ustar --sort=name --owner=0 --group=0 --numeric-owner
                                --mtime=@$ENV{SOURCE_DATE_EPOCH} --mode=u=rwX,go=rX ${top}
                        COMMAND gzip --best --no-name
                        WORKING_DIRECTORY ${unpacked} OUTPUT_FILE ${package} RESULTS_VARIABLE statuses)
        if(NOT statuses STREQUAL "0;0")
            message(FATAL_ERROR "tar and gzip failed to pack ${package} anew: ${statuses}")
        endif()
        file(REMOVE_RECURSE ${unpacked})
    endif()
endforeach()
