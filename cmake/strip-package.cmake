# cpack runs this on each package's staged tree before packing it: the
# program loses its symbols, its debug information and the compiler's notes
# (.comment, .note), as the programs in Debian's own packages do.
# CPACK_SWAYGEN_PROGRAM is the program's path below the install prefix.
file(GLOB_RECURSE programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(FILTER programs INCLUDE REGEX "/${CPACK_SWAYGEN_PROGRAM}$")
message(STATUS "strip in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}: ${programs}")
if(NOT programs)
  message(FATAL_ERROR "no ${CPACK_SWAYGEN_PROGRAM} to strip in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(program IN LISTS programs)
  execute_process(
    COMMAND ${CPACK_SWAYGEN_STRIP} --remove-section=.comment --remove-section=.note ${program}
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "could not strip ${program}")
  endif()
endforeach()
