# Included where KESTAL_COVERAGE is on (the coverage preset): the tool and its tests count the lines
# and branches they run, and the target coverage_report, built once the tests have run, prints per
# file of src/ the lines and branches reached and writes an HTML report. It measures: nothing passes
# or fails on its figures.
find_program(GCOVR gcovr)
if(NOT GCOVR)
    message(FATAL_ERROR "the coverage report needs gcovr (on Debian: apt-get install gcovr)")
endif()
add_compile_options(--coverage)
add_link_options(--coverage)
set(coverage_dir ${PROJECT_BINARY_DIR}/coverage)
# Branches that only a thrown exception or the compiler's own code could take are no branch of the
# program's. The counts are searched for where the program's objects lie alone: left to search the
# source tree, gcovr would wander into other builds, their tests' views and a wine prefix's drive
# Z:, which is the host's /.
set(gcovr_options --root ${PROJECT_SOURCE_DIR} --filter ${PROJECT_SOURCE_DIR}/src/ --object-directory ${PROJECT_BINARY_DIR}
    --exclude-throw-branches --exclude-unreachable-branches ${PROJECT_BINARY_DIR}/CMakeFiles)
add_custom_target(coverage_report
    COMMAND ${CMAKE_COMMAND} -E make_directory ${coverage_dir}
    COMMAND ${GCOVR} ${gcovr_options} --txt --html-details ${coverage_dir}/index.html
    COMMAND ${GCOVR} ${gcovr_options} --txt --branches
    COMMAND ${CMAKE_COMMAND} -E echo "HTML report: ${coverage_dir}/index.html"
    VERBATIM)
