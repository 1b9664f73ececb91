# Read by cpack before it packs. The entries' dates come from the commit, and a ZIP entry's date is
# local time, so the zone is fixed too: one commit packs to the same bytes wherever and whenever,
# from a checkout of it or from an export (git archive).
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    # An export has the commit's time written into this file; a checkout holds its placeholder.
    file(STRINGS ${CPACK_KESTAL_SOURCE_DIR}/cmake/commit_time.txt exported_time LIMIT_COUNT 1)
    if(exported_time MATCHES "^[0-9]+$")
        set(ENV{SOURCE_DATE_EPOCH} "${exported_time}")
    else()
        # Naming the checkout's own repository reads its commit, never that of a repository the
        # source folder happens to lie in, and reads it also where another user owns the checkout
        # (a shared or mounted tree), which git would otherwise refuse. The build runs this
        # checkout's own CMake code anyway, so reading its commit date trusts it no further.
        execute_process(COMMAND git --git-dir=${CPACK_KESTAL_SOURCE_DIR}/.git log -1 --format=%ct
                        OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
                        RESULT_VARIABLE git_status ERROR_QUIET)
        if(git_status EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
            set(ENV{SOURCE_DATE_EPOCH} "${commit_time}")
        else()
            # Neither an export nor a checkout: 1980-01-01, the earliest date a ZIP entry can hold.
            set(ENV{SOURCE_DATE_EPOCH} 315532800)
        endif()
    endif()
endif()
set(ENV{TZ} UTC0)
