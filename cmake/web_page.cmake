# The browser page swaygen.html, built by an Emscripten build only
# (emcmake cmake -S . -B build-web): the entry src/web/entry.cpp and the
# rooms it runs (swaygen's, swaygen-diff's and swaygen-midi's) compiled to WebAssembly, and
# the page's own HTML, CSS and JavaScript from src/web/, all in one
# self-contained file.
add_executable(swaygen_web src/web/entry.cpp)
target_link_libraries(swaygen_web PRIVATE swaygen_core swaygen_diff swaygen_midi swaygen_warnings)
target_link_options(swaygen_web PRIVATE
  # The WebAssembly inside the JavaScript, so that the page is one file.
  -sSINGLE_FILE=1
  # A large G36 song needs more than the first 16 MiB of memory.
  -sALLOW_MEMORY_GROWTH=1
  # The worker makes the module itself (createSwaygen) and runs no main.
  -sMODULARIZE=1 -sEXPORT_NAME=createSwaygen -sENVIRONMENT=worker
  # No eval or new Function: the page's content security policy forbids them.
  -sDYNAMIC_EXECUTION=0
  -sEXPORTED_FUNCTIONS=_swaygen_page_run,_swaygen_page_diff,_swaygen_page_midi,_swaygen_page_completed_name,_malloc,_free
  -sEXPORTED_RUNTIME_METHODS=FS,UTF8ToString)

set(page_dir ${PROJECT_SOURCE_DIR}/src/web)
set(page_sources ${page_dir}/page.html ${page_dir}/page.css ${page_dir}/worker.js)

# The listening part (src/web/listen/) and the npm packages it uses, as
# src/web/package-lock.json pins them (npm ci in src/web), bundled by esbuild
# into one script, and the page's own script (page.js and its texts) into
# another.
set(page_packages ${page_dir}/node_modules)
find_program(SWAYGEN_NODE node REQUIRED)
if(NOT EXISTS ${page_packages}/esbuild OR NOT EXISTS ${page_packages}/spessasynth_lib)
  message(FATAL_ERROR "The page's npm packages are missing: run npm ci --no-audit --no-fund in src/web")
endif()
file(GLOB listen_sources CONFIGURE_DEPENDS ${page_dir}/listen/*.js ${page_dir}/bank/*.mjs)
set(listen_bundle ${CMAKE_BINARY_DIR}/listen.js)
set(page_bundle ${CMAKE_BINARY_DIR}/page.js)
add_custom_command(OUTPUT ${listen_bundle} ${page_bundle} ${CMAKE_BINARY_DIR}/swaygen-gm.sf2
  COMMAND ${SWAYGEN_NODE} ${page_dir}/bundle.mjs ${listen_bundle} ${page_bundle} ${CMAKE_BINARY_DIR}/swaygen-gm.sf2
  DEPENDS ${listen_sources} ${page_dir}/page.js ${page_dir}/texts.js ${page_dir}/bundle.mjs ${page_dir}/package-lock.json
  COMMENT "Bundling the page's scripts and the npm packages of its listening part"
  VERBATIM)

add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/swaygen.html
  COMMAND ${CMAKE_COMMAND} -DPAGE_DIR=${page_dir} -DENGINE=$<TARGET_FILE:swaygen_web> -DLISTEN=${listen_bundle}
          -DPAGE_SCRIPT=${page_bundle} -DOUTPUT=${CMAKE_BINARY_DIR}/swaygen.html -P ${PROJECT_SOURCE_DIR}/cmake/assemble_page.cmake
  DEPENDS swaygen_web ${page_sources} ${listen_bundle} ${page_bundle} ${PROJECT_SOURCE_DIR}/cmake/assemble_page.cmake
  COMMENT "Assembling swaygen.html"
  VERBATIM)
add_custom_target(swaygen_page ALL DEPENDS ${CMAKE_BINARY_DIR}/swaygen.html)
