# Run by cpack's External generator, once the page is installed for packing: the page alone is the
# package, and cpack writes its checksum beside it.
file(GLOB page ${CPACK_TEMPORARY_DIRECTORY}/*.html)
list(LENGTH page pages)
if(NOT pages EQUAL 1)
    message(FATAL_ERROR "expected one page in ${CPACK_TEMPORARY_DIRECTORY}, found: ${page}")
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES ${page})
