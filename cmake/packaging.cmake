# Install rules and the release packages made from them by cpack:
#   Linux:   a .deb (Debian's layout under /usr) and a .tar.gz of the same tree;
#   Windows: a .zip with swaygen.exe, swaygen-diff.exe, swaygen-midi.exe, the texts and the
#            example songs at its top.
# The packages take their version from project(); the banner keeps its own text.

# Example songs, whichever the tree has.
file(GLOB SWAYGEN_EXAMPLE_SONGS CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/examples/*.rcp
  ${PROJECT_SOURCE_DIR}/examples/*.r36
  ${PROJECT_SOURCE_DIR}/examples/*.g36)

# The browser page, made by the web build (cmake/web_page.cmake) and given
# here to go into the packages: /usr/share/swaygen/swaygen.html, and beside
# swaygen.exe in the Windows zip.
set(SWAYGEN_PAGE "" CACHE FILEPATH "swaygen.html from the web build, installed with the program")
if(SWAYGEN_PAGE AND NOT EXISTS "${SWAYGEN_PAGE}")
  message(FATAL_ERROR "SWAYGEN_PAGE: no file ${SWAYGEN_PAGE}; build the page first "
    "(emcmake cmake -S . -B build-web && cmake --build build-web)")
endif()

# The page bundles npm packages of other licences: where it goes into a
# package, their notices (packaging/page-packages.txt) follow the licence.
set(SWAYGEN_COPYRIGHT ${PROJECT_SOURCE_DIR}/LICENSE)
if(SWAYGEN_PAGE)
  set(SWAYGEN_COPYRIGHT ${CMAKE_CURRENT_BINARY_DIR}/copyright)
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
  file(READ ${PROJECT_SOURCE_DIR}/packaging/page-packages.txt page_packages)
  file(WRITE ${SWAYGEN_COPYRIGHT} "${licence}${page_packages}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/packaging/page-packages.txt)
endif()

if(WIN32)
  set(SWAYGEN_PROGRAM_DESTINATION .)
  install(TARGETS swaygen swaygen-diff swaygen-midi RUNTIME DESTINATION ${SWAYGEN_PROGRAM_DESTINATION})
  # Texts with CR LF line ends, so every Windows editor shows their lines.
  set(windows_texts README.md LICENSE:LICENSE.txt packaging/README-Windows.txt:README-Windows.txt)
  if(SWAYGEN_PAGE)
    list(APPEND windows_texts packaging/page-packages.txt:THIRD-PARTY.txt packaging/Apache-2.0.txt)
  endif()
  foreach(entry IN LISTS windows_texts)
    string(REPLACE ":" ";" names "${entry}")
    list(GET names 0 source)
    list(GET names -1 target)
    get_filename_component(target "${target}" NAME)
    configure_file(${source} ${CMAKE_CURRENT_BINARY_DIR}/windows-texts/${target} @ONLY NEWLINE_STYLE CRLF)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/windows-texts/${target} DESTINATION .)
  endforeach()
  install(FILES ${SWAYGEN_EXAMPLE_SONGS} DESTINATION examples)
  if(SWAYGEN_PAGE)
    install(FILES ${SWAYGEN_PAGE} DESTINATION .)
  endif()
else()
  include(GNUInstallDirs)
  set(SWAYGEN_PROGRAM_DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(TARGETS swaygen swaygen-diff swaygen-midi RUNTIME DESTINATION ${SWAYGEN_PROGRAM_DESTINATION})

  # The man pages and the changelog compressed as Debian wants them: gzip -9,
  # with no name or time stamp inside, so the same text gives the same bytes.
  set(gzipped ${CMAKE_CURRENT_BINARY_DIR}/gzipped)
  foreach(text doc/swaygen.1 doc/swaygen-diff.1 doc/swaygen-midi.1 packaging/changelog)
    get_filename_component(name ${text} NAME)
    add_custom_command(OUTPUT ${gzipped}/${name}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${text} ${gzipped}/${name}
      COMMAND gzip -9nf ${gzipped}/${name}
      DEPENDS ${PROJECT_SOURCE_DIR}/${text}
      VERBATIM)
  endforeach()
  add_custom_target(swaygen_gzipped_texts ALL
    DEPENDS ${gzipped}/swaygen.1.gz ${gzipped}/swaygen-diff.1.gz ${gzipped}/swaygen-midi.1.gz ${gzipped}/changelog.gz)

  install(FILES ${gzipped}/swaygen.1.gz ${gzipped}/swaygen-diff.1.gz ${gzipped}/swaygen-midi.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md ${gzipped}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${SWAYGEN_COPYRIGHT} DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
  install(FILES ${SWAYGEN_EXAMPLE_SONGS} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
  if(SWAYGEN_PAGE)
    install(FILES ${SWAYGEN_PAGE} DESTINATION ${CMAKE_INSTALL_DATADIR}/swaygen)
  endif()
endif()

# Hardening that lintian looks for in a Debian binary: the C library's checked
# functions where the compiler knows a buffer's size (optimised builds only,
# as _FORTIFY_SOURCE needs), and every symbol bound at start-up so that the
# whole relocation table is read-only. With the C++ runtime linked in, only
# the C library's few symbols are bound.
if(NOT WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  foreach(target ${SWAYGEN_ROOM_LIBRARIES} swaygen swaygen-diff swaygen-midi)
    target_compile_options(${target} PRIVATE
      "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  endforeach()
  foreach(program swaygen swaygen-diff swaygen-midi)
    target_link_options(${program} PRIVATE -Wl,-z,relro,-z,now)
  endforeach()
endif()

# A release needs its changelog entry: the newest one names this version.
file(STRINGS packaging/changelog newest_entry LIMIT_COUNT 1)
if(NOT newest_entry MATCHES "^swaygen \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog: the newest entry is not for version ${PROJECT_VERSION}: '${newest_entry}'")
endif()

set(CPACK_PACKAGE_NAME swaygen)
set(CPACK_PACKAGE_VENDOR "the Driftwell developers")
set(CPACK_PACKAGE_CONTACT "Driftwell developers <noreply@driftwell.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "add random fluctuation to the notes of RCP/R36 and G36/G18 songs")
# The long description: plain words only (CPackDeb rewraps lines and mangles
# quotes and brackets).
set(CPACK_PACKAGE_DESCRIPTION [=[
swaygen copies a song file in the RCP/R36 format of the PC-98 MIDI sequencer,
or in its successor format G36/G18, track by track and, on the chosen tracks,
measures and step positions and at a rate of 1/n, varies note velocities by a
random amount and note step times against the timing drift accumulated so
far. Only the step, gate and velocity bytes of the touched notes change, so
the output keeps the layout of the input. Settings come from DOS-style options
or from a question-and-answer dialogue; the console text is Japanese.
swaygen-diff compares a song with its fluctuated copy and shows per track how
many notes changed and by how much and how far the timing drifted, as a table
and as an SVG picture, and refuses two files that are not one song.
swaygen-midi writes a song as it is played, repeats and loops unrolled, as a
Standard MIDI File that today's players and sequencers read.]=])
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# Each staged tree's directory modes set and its program stripped by
# cmake/package-tree.cmake; stripped there rather than by CPACK_STRIP_FILES,
# whose plain strip keeps the .comment and .note sections. The .deb's files
# belong to root; the archives name the user who ran cpack.
set(CPACK_SWAYGEN_STRIP ${CMAKE_STRIP})
set(CPACK_SWAYGEN_PROGRAMS)
foreach(program swaygen swaygen-diff swaygen-midi)
  cmake_path(SET path NORMALIZE ${SWAYGEN_PROGRAM_DESTINATION}/${program}${CMAKE_EXECUTABLE_SUFFIX})
  list(APPEND CPACK_SWAYGEN_PROGRAMS ${path})
endforeach()
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package-tree.cmake)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB TGZ)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
