# Writes swaygen.html: page.html with page.css in its style element, the
# bundled page script PAGE_SCRIPT in its script, and the worker's script (the
# Emscripten module ENGINE, then worker.js) in the plain-text script element
# the page makes its worker from, and the bundled listening part LISTEN in a
# script of its own.
#
#   cmake -DPAGE_DIR=src/web -DENGINE=swaygen_web.js -DLISTEN=listen.js -DPAGE_SCRIPT=page.js -DOUTPUT=swaygen.html -P assemble_page.cmake
file(READ ${PAGE_DIR}/page.html page)
file(READ ${PAGE_DIR}/page.css css)
file(READ ${PAGE_SCRIPT} script)
file(READ ${ENGINE} engine)
file(READ ${PAGE_DIR}/worker.js worker)
file(READ ${LISTEN} listen)

# Inside a script element the HTML parser looks only for "</script", in any
# letter case, and "<!--", which changes how it looks: the first is written
# "<\/script", which means the same in JavaScript, and neither may be left.
foreach(part script engine worker listen)
  string(REPLACE "</script" "<\\/script" ${part} "${${part}}")
  string(TOLOWER "${${part}}" lower)
  string(FIND "${lower}" "</script" closing)
  string(FIND "${lower}" "<!--" comment)
  if(NOT closing EQUAL -1 OR NOT comment EQUAL -1)
    message(FATAL_ERROR "assemble_page: the ${part} script holds text that would end its element early")
  endif()
endforeach()
string(TOLOWER "${css}" lower)
string(FIND "${lower}" "</style" closing)
if(NOT closing EQUAL -1)
  message(FATAL_ERROR "assemble_page: page.css holds \"</style\"")
endif()

string(REPLACE "@@PAGE_CSS@@" "${css}" page "${page}")
string(REPLACE "@@WORKER_JS@@" "${engine}\n${worker}" page "${page}")
string(REPLACE "@@LISTEN_JS@@" "${listen}" page "${page}")
string(REPLACE "@@PAGE_JS@@" "${script}" page "${page}")
file(WRITE ${OUTPUT} "${page}")
