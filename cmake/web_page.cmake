# The engine of the browser page, built by an Emscripten build only
# (emcmake cmake -S . -B build-web): the entry src/web/entry.cpp and the
# rooms it runs, compiled to WebAssembly.
add_executable(swaygen_web src/web/entry.cpp)
target_link_libraries(swaygen_web PRIVATE swaygen_core swaygen_warnings)
target_link_options(swaygen_web PRIVATE
  # The WebAssembly inside the JavaScript, so that the page is one file.
  -sSINGLE_FILE=1
  # A large G36 song needs more than the first 16 MiB of memory.
  -sALLOW_MEMORY_GROWTH=1
  # The worker makes the module itself (createSwaygen) and runs no main.
  -sMODULARIZE=1 -sEXPORT_NAME=createSwaygen -sENVIRONMENT=worker
  # No eval or new Function: the page's content security policy forbids them.
  -sDYNAMIC_EXECUTION=0
  -sEXPORTED_FUNCTIONS=_swaygen_page_run,_swaygen_page_completed_name,_malloc,_free
  -sEXPORTED_RUNTIME_METHODS=FS,UTF8ToString)
