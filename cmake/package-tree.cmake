# cpack runs this on each package's staged tree before packing it.
#
# Directories get mode 0755: the install rules ask for it, but mkdir leaves
# the building user's umask on it (0700 under umask 077). Files already have
# the modes the install rules give them.
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
    file(CHMOD "${entry}" DIRECTORY_PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()

# The programs lose their symbols, their debug information and the
# compiler's notes (.comment, .note), as the programs in Debian's own packages
# do. CPACK_SWAYGEN_PROGRAMS are their paths below the install prefix.
foreach(path IN LISTS CPACK_SWAYGEN_PROGRAMS)
  set(programs ${entries})
  list(FILTER programs INCLUDE REGEX "/${path}$")
  if(NOT programs)
    message(FATAL_ERROR "no ${path} to strip in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
  endif()
  foreach(program IN LISTS programs)
    execute_process(
      COMMAND ${CPACK_SWAYGEN_STRIP} --remove-section=.comment --remove-section=.note ${program}
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "could not strip ${program}")
    endif()
  endforeach()
endforeach()
