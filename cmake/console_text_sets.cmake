# The console texts, written once in src/console/texts.inc, in two sets the
# programs link: swaygen_text_utf8, the list compiled as written, and
# swaygen_text_cp932, the list as GCC encodes it with -fexec-charset=CP932.
# The Shift_JIS set is made at build time as plain byte data: a small writer
# (src/console/cp932_text_set_writer.cpp) is compiled by a GCC for the
# building machine and writes a C++ source that the programs' own compiler
# builds, whichever it is (GCC, clang, em++, a cross compiler). Sources that
# spell out Shift_JIS text of their own (the tests) take
# SWAYGEN_CP932_TEXT_OPTIONS.
set(SWAYGEN_CP932_TEXT_OPTIONS -finput-charset=UTF-8 -fexec-charset=CP932)
set(console_dir ${PROJECT_SOURCE_DIR}/src/console)
set(text_list ${console_dir}/texts.inc ${console_dir}/text_set.h)

add_library(swaygen_text_utf8 OBJECT ${console_dir}/text_set_utf8.cpp)
target_compile_options(swaygen_text_utf8 PRIVATE -finput-charset=UTF-8 -fexec-charset=UTF-8)
target_include_directories(swaygen_text_utf8 PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(swaygen_text_utf8 PRIVATE swaygen_warnings)

# The GCC that runs the writer: the programs' compiler where it is a GCC for
# this machine, else a g++ on PATH (or -DSWAYGEN_CP932_GXX=...).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT CMAKE_CROSSCOMPILING)
  set(SWAYGEN_CP932_GXX ${CMAKE_CXX_COMPILER} CACHE FILEPATH "The g++ that encodes the Shift_JIS console texts")
else()
  find_program(SWAYGEN_CP932_GXX g++ DOC "The g++ that encodes the Shift_JIS console texts")
endif()
set(gxx_probe 1)
if(SWAYGEN_CP932_GXX)
  execute_process(COMMAND ${SWAYGEN_CP932_GXX} -std=c++20 -fsyntax-only ${SWAYGEN_CP932_TEXT_OPTIONS}
                          ${PROJECT_SOURCE_DIR}/cmake/shift_jis_probe.cpp
                  RESULT_VARIABLE gxx_probe OUTPUT_QUIET ERROR_QUIET)
endif()
if(NOT gxx_probe EQUAL 0)
  if(SWAYGEN_CP932_GXX)
    set(gxx_found "${SWAYGEN_CP932_GXX} cannot")
  else()
    set(gxx_found "no g++ was found on PATH")
  endif()
  message(FATAL_ERROR "The Shift_JIS console texts are encoded by GCC's -fexec-charset=CP932, and "
    "${gxx_found}. Install g++, or give one with -DSWAYGEN_CP932_GXX=/path/to/g++.")
endif()

set(writer ${CMAKE_BINARY_DIR}/cp932-texts/cp932_text_set_writer)
set(cp932_source ${CMAKE_BINARY_DIR}/cp932-texts/text_set_cp932.cpp)
add_custom_command(OUTPUT ${writer}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/cp932-texts
  COMMAND ${SWAYGEN_CP932_GXX} -std=c++20 ${SWAYGEN_CP932_TEXT_OPTIONS}
          "$<TARGET_PROPERTY:swaygen_warnings,INTERFACE_COMPILE_OPTIONS>"
          -I${PROJECT_SOURCE_DIR}/src ${console_dir}/cp932_text_set_writer.cpp -o ${writer}
  DEPENDS ${console_dir}/cp932_text_set_writer.cpp ${text_list}
  COMMENT "Compiling the Shift_JIS text set writer with ${SWAYGEN_CP932_GXX}"
  VERBATIM COMMAND_EXPAND_LISTS)
add_custom_command(OUTPUT ${cp932_source}
  COMMAND ${writer} ${cp932_source}
  DEPENDS ${writer}
  COMMENT "Writing the Shift_JIS console texts as byte data"
  VERBATIM)
add_library(swaygen_text_cp932 OBJECT ${cp932_source})
target_include_directories(swaygen_text_cp932 PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(swaygen_text_cp932 PRIVATE swaygen_warnings)

# The characters of the two-byte Shift_JIS codes, for the texts a song
# stores (its title) shown on a UTF-8 console: asked of this machine's iconv
# by a small writer (src/console/song_text_table_writer.cpp) built by the same
# GCC, and written as plain numbers that the programs' compiler builds.
set(table_writer ${CMAKE_BINARY_DIR}/cp932-texts/song_text_table_writer)
set(table_source ${CMAKE_BINARY_DIR}/cp932-texts/shift_jis_table.cpp)
add_custom_command(OUTPUT ${table_writer}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/cp932-texts
  COMMAND ${SWAYGEN_CP932_GXX} -std=c++20
          "$<TARGET_PROPERTY:swaygen_warnings,INTERFACE_COMPILE_OPTIONS>"
          -I${PROJECT_SOURCE_DIR}/src ${console_dir}/song_text_table_writer.cpp -o ${table_writer}
  DEPENDS ${console_dir}/song_text_table_writer.cpp ${console_dir}/song_text.h
  COMMENT "Compiling the Shift_JIS table writer with ${SWAYGEN_CP932_GXX}"
  VERBATIM COMMAND_EXPAND_LISTS)
add_custom_command(OUTPUT ${table_source}
  COMMAND ${table_writer} ${table_source}
  DEPENDS ${table_writer}
  COMMENT "Writing the Shift_JIS table as numbers"
  VERBATIM)
add_library(swaygen_shift_jis_table OBJECT ${table_source})
target_include_directories(swaygen_shift_jis_table PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(swaygen_shift_jis_table PRIVATE swaygen_warnings)
