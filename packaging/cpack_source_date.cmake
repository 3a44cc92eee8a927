# Read by cpack before it packs: the files' time is the commit's (cmake/SourceDate.cmake), which
# cpack takes from SOURCE_DATE_EPOCH, unless that is set already.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT CPACK_SLIDESHOW_SOURCE_DATE_EPOCH STREQUAL "")
    set(ENV{SOURCE_DATE_EPOCH} "${CPACK_SLIDESHOW_SOURCE_DATE_EPOCH}")
endif()
