# The browser build, made with Emscripten: `emcmake cmake -S . -B build-web`, then
# `cmake --build build-web`. The top CMakeLists.txt includes this file and then builds the same
# folders and libraries as on the desktop, with platform/web/ (platform_web) in place of
# platform/desktop/ and network play over the page's WebRTC link; this file adds what only the
# browser has: the generators run under node, and each program twice. No SDL, OpenAL, X11, ENet or
# GoogleTest. It makes
#   site/  index.html, the page's scripts and styles, Tablo2/Tablo .js + .wasm, Tablo2.data,
#          the icons, the web app manifest and the service worker (sw.js) that keeps them; the
#          scripts made smaller (blanks, comments and local names gone) than their sources
#   node/  Tablo2.js and Tablo.js for `node node/Tablo.js --replay FILE --headless`
#   page/, asyncify/  the page's programs as linked, and the first link of each (below)
# One thread, so that any plain static server can serve the page (threads would need
# cross-origin isolation headers): the retrace wait and the pauses unwind to the browser
# with ASYNCIFY.

set(web_dir ${PROJECT_SOURCE_DIR}/platform/web)
set(TABLO_SITE_DIR ${PROJECT_BINARY_DIR}/site)
set(TABLO_NODE_DIR ${PROJECT_BINARY_DIR}/node)
file(MAKE_DIRECTORY ${TABLO_SITE_DIR} ${TABLO_NODE_DIR})
# Under node the data files are found in the run folder; in the page they lie in the
# working directory of its file system.
set(TABLO_DATA_DIR ${TABLO_RUN_DIR})

# The data generators run under node at build time (tools/CMakeLists.txt).
find_program(TABLO_NODE NAMES node nodejs REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TABLO_NODE} --no-experimental-fetch)

# One thread: the libraries that name Threads::Threads on the desktop get nothing here, so
# that no -pthread reaches the compiler.
add_library(Threads::Threads INTERFACE IMPORTED)

# Optimised for size, compiled and linked, as one whole program (-flto): the page's wasm is
# what a first visit waits for. The replays' digests and the data files are the same either
# way. emmalloc, the smaller of emscripten's allocators, is enough: the game allocates at its
# start and end, not while it plays.
add_compile_options(-Oz -flto)

set(TABLO_WEB_LINK_OPTIONS
  -Oz -flto -sASYNCIFY=1 -sEXIT_RUNTIME=1 -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=33554432
  -sMALLOC=emmalloc -sEXPORTED_RUNTIME_METHODS=FS,ENV)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(TABLO_PAGE_DIR ${PROJECT_BINARY_DIR}/page)
set(TABLO_ASYNCIFY_DIR ${PROJECT_BINARY_DIR}/asyncify)
set(asyncify_tool ${PROJECT_SOURCE_DIR}/tools/asyncify_add_list.py)
set(no_pause_list ${web_dir}/asyncify_no_pause.txt)
set(minify_script ${web_dir}/minify_script.js)
# The site's scripts are made smaller with Debian's terser (node-terser).
set(minify_command ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs ${TABLO_NODE}
                   ${minify_script})
# What ASYNCIFY reports, and the symbol map that names the wasm's functions for the check.
set(asyncify_report_options -sASYNCIFY_IGNORE_INDIRECT=1 -sASYNCIFY_ADVISE=1 --emit-symbol-map)

# The page's program NAME from the SOURCES over the LIBRARIES with the link OPTIONS, linked
# twice. ASYNCIFY, left to itself, takes every call through a pointer for one that may pause
# and instruments nearly the whole program (about 20 KB more of each wasm, gzipped). The first
# link (into asyncify/) ignores those calls; tools/asyncify_add_list.py finds in its wasm the
# functions that can reach a pause through them (by the pointers' types), and the second link,
# the page's (into page/), instruments those as well. Its wasm is then checked: a function that
# can reach a pause and is not instrumented would crash the page at that pause, so the check
# fails the build instead, and the site gets the program only once it passed.
function(add_page_program name sources libraries options)
  add_executable(${name}_scan ${sources})
  target_link_libraries(${name}_scan PRIVATE ${libraries})
  target_link_options(${name}_scan PRIVATE ${options} ${asyncify_report_options})
  set_target_properties(${name}_scan PROPERTIES OUTPUT_NAME ${name}
    RUNTIME_OUTPUT_DIRECTORY ${TABLO_ASYNCIFY_DIR}
    RULE_LAUNCH_LINK "${web_dir}/logged_link.sh ${TABLO_ASYNCIFY_DIR}/${name}.log")
  set(scanned ${TABLO_ASYNCIFY_DIR}/${name})
  set(add_list ${TABLO_ASYNCIFY_DIR}/${name}_add.txt)
  add_custom_command(
    OUTPUT ${add_list}
    COMMAND Python3::Interpreter ${asyncify_tool} list ${scanned}.wasm ${scanned}.js.symbols
            ${scanned}.log ${no_pause_list} ${add_list}
    DEPENDS ${name}_scan ${asyncify_tool} ${no_pause_list}
    COMMENT "Finding what ASYNCIFY must instrument in ${name}")
  add_custom_target(${name}_add_list DEPENDS ${add_list})

  add_executable(${name}_page ${sources})
  target_link_libraries(${name}_page PRIVATE ${libraries})
  target_link_options(${name}_page PRIVATE ${options} ${asyncify_report_options}
                      -sASYNCIFY_ADD=@${add_list})
  set_target_properties(${name}_page PROPERTIES OUTPUT_NAME ${name}
    RUNTIME_OUTPUT_DIRECTORY ${TABLO_PAGE_DIR} LINK_DEPENDS ${add_list}
    RULE_LAUNCH_LINK "${web_dir}/logged_link.sh ${TABLO_PAGE_DIR}/${name}.log")
  add_dependencies(${name}_page ${name}_add_list)

  set(linked ${TABLO_PAGE_DIR}/${name})
  set(site_files ${TABLO_SITE_DIR}/${name}.js ${TABLO_SITE_DIR}/${name}.wasm)
  set(copy_data "")
  if(options MATCHES "--preload-file")
    list(APPEND site_files ${TABLO_SITE_DIR}/${name}.data)
    set(copy_data COMMAND ${CMAKE_COMMAND} -E copy ${linked}.data ${TABLO_SITE_DIR}/)
  endif()
  add_custom_command(
    OUTPUT ${site_files}
    COMMAND Python3::Interpreter ${asyncify_tool} check ${linked}.wasm ${linked}.js.symbols
            ${linked}.log ${no_pause_list} ${add_list} ${linked}_checked.txt
    COMMAND ${minify_command} ${linked}.js ${TABLO_SITE_DIR}/${name}.js
    COMMAND ${CMAKE_COMMAND} -E copy ${linked}.wasm ${TABLO_SITE_DIR}/
    ${copy_data}
    DEPENDS ${name}_page ${add_list} ${asyncify_tool} ${no_pause_list} ${minify_script}
    COMMENT "Checking ${name}'s pauses and putting it on the site")
  add_custom_target(${name}_site ALL DEPENDS ${site_files})
endfunction()

# One program for the page (with its DATA files preloaded) and for node: its ENTRY and its
# EDITION in apps/, over the LIBRARIES of the other folders.
function(add_web_program name)
  cmake_parse_arguments(PARSE_ARGV 1 program "" "ENTRY;EDITION" "LIBRARIES;DATA")
  set(pre_js ${PROJECT_BINARY_DIR}/${name}_name.js)
  file(WRITE ${pre_js} "Module['thisProgram'] = '${name}';\n")
  set(data_options "")
  foreach(file IN LISTS program_DATA)
    list(APPEND data_options "SHELL:--preload-file ${TABLO_RUN_DIR}/${file}@/${file}")
  endforeach()
  # The entry also tells the page's fingers where the game's bats are.
  set(sources ${PROJECT_SOURCE_DIR}/apps/${program_ENTRY}
              ${PROJECT_SOURCE_DIR}/apps/${program_EDITION}
              ${PROJECT_SOURCE_DIR}/apps/web_touch_field.cpp)

  add_page_program(${name} "${sources}" "${program_LIBRARIES}"
                   "${TABLO_WEB_LINK_OPTIONS};-sENVIRONMENT=web;--pre-js;${pre_js};${data_options}")
  add_dependencies(${name}_scan run_data)
  add_dependencies(${name}_page run_data)

  add_executable(${name}_node ${sources})
  target_link_libraries(${name}_node PRIVATE ${program_LIBRARIES})
  # Compiled at once from the file: node 18 and 20 have a fetch that cannot read a file path,
  # which the asynchronous compilation would take for the wasm.
  target_link_options(${name}_node PRIVATE ${TABLO_WEB_LINK_OPTIONS} -sENVIRONMENT=node
                      -sNODERAWFS=1 -sWASM_ASYNC_COMPILATION=0 --pre-js ${pre_js})
  set_target_properties(${name}_node PROPERTIES OUTPUT_NAME ${name}
                        RUNTIME_OUTPUT_DIRECTORY ${TABLO_NODE_DIR})
  add_dependencies(${name}_node run_data)
endfunction()

# The two programs and the page, once the libraries are there (called by the top
# CMakeLists.txt after the folders).
macro(add_web_programs)
  add_web_program(Tablo2 ENTRY tablo2_web.cpp EDITION tablo2_edition.cpp
                  LIBRARIES apps sound platform_web
                  DATA tblogo.bmp tennisball.wav aufschlag.wav bande.wav lachen.wav groan2.wav)
  add_web_program(Tablo ENTRY tablo_web.cpp EDITION tablo_edition.cpp
                  LIBRARIES apps platform_web)

  # The page itself: its scripts made smaller, the rest as it is.
  set(page_files index.html page.css touch.css manifest.webmanifest online.css)
  foreach(file IN LISTS page_files)
    configure_file(${web_dir}/site/${file} ${TABLO_SITE_DIR}/${file} COPYONLY)
  endforeach()
  set(page_copies ${page_files})
  list(TRANSFORM page_copies PREPEND ${TABLO_SITE_DIR}/)
  foreach(script IN ITEMS page.js touch.js online.js)
    add_custom_command(
      OUTPUT ${TABLO_SITE_DIR}/${script}
      COMMAND ${minify_command} ${web_dir}/site/${script} ${TABLO_SITE_DIR}/${script}
      DEPENDS ${web_dir}/site/${script} ${minify_script}
      COMMENT "Making the site's ${script}")
    list(APPEND page_copies ${TABLO_SITE_DIR}/${script})
  endforeach()

  # The service worker, written once every other file of the site is there.
  set(program_files Tablo2.js Tablo2.wasm Tablo2.data Tablo.js Tablo.wasm)
  list(TRANSFORM program_files PREPEND ${TABLO_SITE_DIR}/)
  add_custom_command(
    OUTPUT ${TABLO_SITE_DIR}/sw.js
    COMMAND ${CMAKE_COMMAND} -DSITE=${TABLO_SITE_DIR} -DTEMPLATE=${web_dir}/site/sw.js.in
            -P ${web_dir}/write_service_worker.cmake
    DEPENDS ${program_files} web_icons ${page_copies} ${web_dir}/site/sw.js.in
            ${web_dir}/write_service_worker.cmake
    COMMENT "Writing the site's service worker")
  add_custom_target(service_worker ALL DEPENDS ${TABLO_SITE_DIR}/sw.js)
  add_dependencies(service_worker Tablo2_site Tablo_site)
endmacro()
