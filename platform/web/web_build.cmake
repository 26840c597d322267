# The browser build, made with Emscripten: `emcmake cmake -S . -B build-web`, then
# `cmake --build build-web`. The top CMakeLists.txt includes this file and then builds the same
# folders and libraries as on the desktop, with platform/web/ (platform_web) in place of
# platform/desktop/ and network play over the page's WebRTC link; this file adds what only the
# browser has: the generators run under node, and each program twice. No SDL, OpenAL, X11, ENet or
# GoogleTest. It makes
#   site/  index.html, the page's scripts and styles, Tablo2/Tablo .js + .wasm, Tablo2.data,
#          the icons, the web app manifest and the service worker (sw.js) that keeps them
#   node/  Tablo2.js and Tablo.js for `node node/Tablo.js --replay FILE --headless`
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

# Optimised for size, compiled and linked: the page's wasm is what a first visit waits for
# (about 10 KiB less gzipped for the two programs than at -O3). The replays' digests are the
# same either way.
add_compile_options(-Oz)

set(TABLO_WEB_LINK_OPTIONS
  -Oz -sASYNCIFY=1 -sEXIT_RUNTIME=1 -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=33554432
  -sEXPORTED_RUNTIME_METHODS=FS,ENV)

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

  add_executable(${name}_page ${sources})
  target_link_libraries(${name}_page PRIVATE ${program_LIBRARIES})
  target_link_options(${name}_page PRIVATE ${TABLO_WEB_LINK_OPTIONS} -sENVIRONMENT=web
                      --pre-js ${pre_js} ${data_options})
  set_target_properties(${name}_page PROPERTIES OUTPUT_NAME ${name}
                        RUNTIME_OUTPUT_DIRECTORY ${TABLO_SITE_DIR})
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

  # The page itself.
  set(page_files index.html page.js page.css touch.js touch.css manifest.webmanifest online.js
                 online.css)
  foreach(file IN LISTS page_files)
    configure_file(${web_dir}/site/${file} ${TABLO_SITE_DIR}/${file} COPYONLY)
  endforeach()

  # The service worker, written once every other file of the site is there.
  set(page_copies ${page_files})
  list(TRANSFORM page_copies PREPEND ${TABLO_SITE_DIR}/)
  add_custom_command(
    OUTPUT ${TABLO_SITE_DIR}/sw.js
    COMMAND ${CMAKE_COMMAND} -DSITE=${TABLO_SITE_DIR} -DTEMPLATE=${web_dir}/site/sw.js.in
            -P ${web_dir}/write_service_worker.cmake
    DEPENDS Tablo2_page Tablo_page web_icons ${page_copies} ${web_dir}/site/sw.js.in
            ${web_dir}/write_service_worker.cmake
    COMMENT "Writing the site's service worker")
  add_custom_target(service_worker ALL DEPENDS ${TABLO_SITE_DIR}/sw.js)
endmacro()
