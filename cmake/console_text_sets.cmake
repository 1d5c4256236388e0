# The console texts, written once in src/run/console_text_set.cpp and
# compiled twice, the compiler encoding them: a UTF-8 set, and a Shift_JIS
# (code page 932) set made with GCC's -fexec-charset. A compiler that cannot
# make the Shift_JIS set (clang, for the fuzz targets) leaves it to a g++ on
# PATH; the set is data only. Sources that spell out Shift_JIS text of their
# own (the tests) take SWAYGEN_CP932_TEXT_OPTIONS.
set(SWAYGEN_TEXT_SET_SOURCE ${PROJECT_SOURCE_DIR}/src/run/console_text_set.cpp)
set(SWAYGEN_CP932_TEXT_OPTIONS -finput-charset=UTF-8 -fexec-charset=CP932)
add_library(swaygen_text_utf8 OBJECT ${SWAYGEN_TEXT_SET_SOURCE})
target_compile_options(swaygen_text_utf8 PRIVATE -finput-charset=UTF-8 -fexec-charset=UTF-8)
target_compile_definitions(swaygen_text_utf8 PRIVATE SWAYGEN_TEXT_SET=UTF8_TEXTS)
target_include_directories(swaygen_text_utf8 PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(swaygen_text_utf8 PRIVATE swaygen_warnings)

set(SWAYGEN_SHIFT_JIS_PROBE ${PROJECT_SOURCE_DIR}/cmake/shift_jis_probe.cpp)
try_compile(SWAYGEN_CXX_MAKES_CP932 ${CMAKE_BINARY_DIR}/shift-jis-probe SOURCES ${SWAYGEN_SHIFT_JIS_PROBE}
  COMPILE_DEFINITIONS ${SWAYGEN_CP932_TEXT_OPTIONS} CXX_STANDARD 20)
if(SWAYGEN_CXX_MAKES_CP932)
  add_library(swaygen_text_cp932 OBJECT ${SWAYGEN_TEXT_SET_SOURCE})
  target_compile_options(swaygen_text_cp932 PRIVATE ${SWAYGEN_CP932_TEXT_OPTIONS})
  target_compile_definitions(swaygen_text_cp932 PRIVATE SWAYGEN_TEXT_SET=CP932_TEXTS)
  target_include_directories(swaygen_text_cp932 PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(swaygen_text_cp932 PRIVATE swaygen_warnings)
else()
  find_program(SWAYGEN_CP932_GXX g++ DOC "The g++ that compiles the Shift_JIS console texts")
  set(gxx_probe 1)
  if(SWAYGEN_CP932_GXX)
    execute_process(COMMAND ${SWAYGEN_CP932_GXX} -std=c++20 -fsyntax-only ${SWAYGEN_CP932_TEXT_OPTIONS}
                            ${SWAYGEN_SHIFT_JIS_PROBE}
                    RESULT_VARIABLE gxx_probe OUTPUT_QUIET ERROR_QUIET)
  endif()
  if(NOT gxx_probe EQUAL 0)
    if(SWAYGEN_CP932_GXX)
      set(gxx_found "${SWAYGEN_CP932_GXX} cannot either")
    else()
      set(gxx_found "no g++ was found on PATH")
    endif()
    message(FATAL_ERROR "The Shift_JIS console texts are made by GCC's -fexec-charset=CP932: "
      "${CMAKE_CXX_COMPILER} cannot make them, and ${gxx_found}. "
      "Install g++, or give one with -DSWAYGEN_CP932_GXX=/path/to/g++.")
  endif()
  message(STATUS "Shift_JIS console texts compiled by ${SWAYGEN_CP932_GXX}")
  set(cp932_object ${CMAKE_BINARY_DIR}/console_text_cp932.o)
  add_custom_command(OUTPUT ${cp932_object}
    COMMAND ${SWAYGEN_CP932_GXX} -std=c++20 -fPIC ${SWAYGEN_CP932_TEXT_OPTIONS}
            "$<TARGET_PROPERTY:swaygen_warnings,INTERFACE_COMPILE_OPTIONS>"
            -DSWAYGEN_TEXT_SET=CP932_TEXTS -I${PROJECT_SOURCE_DIR}/src -c ${SWAYGEN_TEXT_SET_SOURCE} -o ${cp932_object}
    DEPENDS ${SWAYGEN_TEXT_SET_SOURCE} ${PROJECT_SOURCE_DIR}/src/run/console_text_set.h
    COMMENT "Compiling the Shift_JIS console texts with ${SWAYGEN_CP932_GXX}"
    VERBATIM COMMAND_EXPAND_LISTS)
  add_custom_target(swaygen_text_cp932_object DEPENDS ${cp932_object})
  add_library(swaygen_text_cp932 INTERFACE)
  target_link_libraries(swaygen_text_cp932 INTERFACE ${cp932_object})
  add_dependencies(swaygen_text_cp932 swaygen_text_cp932_object)
endif()
