# The browser build, made with Emscripten: `emcmake cmake -S . -B build-web`, then
# `cmake --build build-web`. It builds only what the page and node need: the game, the display
# layer's own parts, the sound device logic, the programs' entries and platform/web/; no SDL,
# OpenAL, X11 or GoogleTest. It makes
#   site/  index.html, the page's script and style, Tablo2/Tablo .js + .wasm, Tablo2.data
#   node/  Tablo2.js and Tablo.js for `node node/Tablo.js --replay FILE --headless`
# One thread, so that any plain static server can serve the page (threads would need
# cross-origin isolation headers): the retrace wait and the pauses unwind to the browser
# with ASYNCIFY.

set(web_dir ${PROJECT_SOURCE_DIR}/platform/web)
set(TABLO_RUN_DIR ${PROJECT_BINARY_DIR}/run)
set(TABLO_SITE_DIR ${PROJECT_BINARY_DIR}/site)
set(TABLO_NODE_DIR ${PROJECT_BINARY_DIR}/node)
file(MAKE_DIRECTORY ${TABLO_RUN_DIR} ${TABLO_SITE_DIR} ${TABLO_NODE_DIR})

# Float results must not depend on the compiler contracting a * b + c into one rounding.
add_compile_options(-ffp-contract=off)

# The data generators run under node at build time, writing straight into the run folder.
find_program(TABLO_NODE NAMES node nodejs REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TABLO_NODE} --no-experimental-fetch)
add_library(output_file STATIC tools/output_file.cpp)
target_link_libraries(output_file PUBLIC tablo_warnings)
add_library(bat_and_ball STATIC tools/bat_and_ball.cpp)
target_link_libraries(bat_and_ball PUBLIC tablo_warnings)
add_executable(make_sound_effects tools/make_sound_effects.cpp)
add_executable(make_logo tools/make_logo.cpp display/font_tables.cpp)
target_link_libraries(make_sound_effects PRIVATE output_file)
target_link_libraries(make_logo PRIVATE bat_and_ball output_file)
foreach(generator make_sound_effects make_logo)
  target_link_options(${generator} PRIVATE -sNODERAWFS=1 -sENVIRONMENT=node -sEXIT_RUNTIME=1
                      -sALLOW_MEMORY_GROWTH=1)
endforeach()
set(TABLO_SOUND_EFFECTS tennisball.wav aufschlag.wav bande.wav lachen.wav groan2.wav)
list(TRANSFORM TABLO_SOUND_EFFECTS PREPEND ${TABLO_RUN_DIR}/ OUTPUT_VARIABLE sound_effect_files)
add_custom_command(OUTPUT ${sound_effect_files}
                   COMMAND make_sound_effects ${TABLO_RUN_DIR}
                   DEPENDS make_sound_effects
                   COMMENT "Synthesising the sound effects")
add_custom_command(OUTPUT ${TABLO_RUN_DIR}/tblogo.bmp
                   COMMAND make_logo ${TABLO_RUN_DIR}/tblogo.bmp
                   DEPENDS make_logo
                   COMMENT "Drawing the logo")
add_custom_target(run_data ALL DEPENDS ${sound_effect_files} ${TABLO_RUN_DIR}/tblogo.bmp)

# The platform-free parts of platform/, display/, stats/, record/, sound/, game/, netplay/ and
# apps/, network play over the page's WebRTC link, and the headless platform of replays without
# a page.
add_library(tablo_core STATIC
  platform/program_exit.cpp platform/system_posix.cpp platform/data_files.cpp
  platform/riff_file.cpp
  platform/sound_buffer_rules.cpp platform/sound_failures.cpp platform/platform.cpp
  platform/frame_input.cpp platform/sound_output.cpp platform/key_codes.cpp platform/gamepad_seats.cpp
  platform/headless/headless_platform.cpp
  display/screen.cpp display/picture_copy.cpp display/display_lost.cpp stats/frame_stats.cpp
  display/text.cpp display/answer_number.cpp display/font.cpp display/font_tables.cpp
  display/timing.cpp display/keyboard.cpp display/input_tick.cpp display/rumble.cpp
  display/random.cpp display/number_text.cpp display/frame_pacing.cpp
  display/draw.cpp display/image.cpp display/bmp.cpp display/bmp_reader.cpp
  record/journal.cpp record/journal_format.cpp record/run_summary.cpp
  sound/device.cpp sound/wave.cpp
  game/state.cpp game/edition.cpp game/bats.cpp game/startup.cpp game/frame_loop.cpp
  game/playfield.cpp game/ball.cpp game/point_cycle.cpp game/closing.cpp
  apps/command_line.cpp apps/program_identity.cpp apps/recorded_run.cpp
  netplay/network_play.cpp
  netplay/packet.cpp netplay/merge.cpp netplay/lockstep.cpp netplay/webrtc_link.cpp)
target_link_libraries(tablo_core PUBLIC tablo_warnings)
# Under node the data files are found in the run folder; in the page they lie in the
# working directory of its file system.
set_source_files_properties(platform/data_files.cpp PROPERTIES
                            COMPILE_DEFINITIONS TABLO_DATA_DIR="${TABLO_RUN_DIR}")
set_source_files_properties(apps/command_line.cpp PROPERTIES
                            COMPILE_DEFINITIONS TABLO_VERSION="${PROJECT_VERSION}")

add_library(platform_web STATIC
  ${web_dir}/web_platform.cpp ${web_dir}/web_canvas.cpp ${web_dir}/web_input.cpp
  ${web_dir}/web_keys.cpp ${web_dir}/web_gamepad.cpp ${web_dir}/web_sound_output.cpp)
target_link_libraries(platform_web PUBLIC tablo_core)

add_library(tablo2_edition STATIC apps/tablo2_edition.cpp)
target_link_libraries(tablo2_edition PUBLIC tablo_core platform_web)
add_library(tablo_edition STATIC apps/tablo_edition.cpp)
target_link_libraries(tablo_edition PUBLIC tablo_core platform_web)

set(TABLO_WEB_LINK_OPTIONS
  -sASYNCIFY=1 -sEXIT_RUNTIME=1 -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=33554432
  -sEXPORTED_RUNTIME_METHODS=FS,ENV)

# One program: `name` for the page (with `data` preloaded) and for node.
function(add_web_program name entry edition)
  set(pre_js ${PROJECT_BINARY_DIR}/${name}_name.js)
  file(WRITE ${pre_js} "Module['thisProgram'] = '${name}';\n")
  set(data_options "")
  foreach(file IN LISTS ARGN)
    list(APPEND data_options "SHELL:--preload-file ${TABLO_RUN_DIR}/${file}@/${file}")
  endforeach()

  add_executable(${name}_page ${web_dir}/${entry})
  target_link_libraries(${name}_page PRIVATE ${edition})
  target_link_options(${name}_page PRIVATE ${TABLO_WEB_LINK_OPTIONS} -sENVIRONMENT=web
                      --pre-js ${pre_js} ${data_options})
  set_target_properties(${name}_page PROPERTIES OUTPUT_NAME ${name}
                        RUNTIME_OUTPUT_DIRECTORY ${TABLO_SITE_DIR})
  add_dependencies(${name}_page run_data)

  add_executable(${name}_node ${web_dir}/${entry})
  target_link_libraries(${name}_node PRIVATE ${edition})
  # Compiled at once from the file: node 18 and 20 have a fetch that cannot read a file path,
  # which the asynchronous compilation would take for the wasm.
  target_link_options(${name}_node PRIVATE ${TABLO_WEB_LINK_OPTIONS} -sENVIRONMENT=node
                      -sNODERAWFS=1 -sWASM_ASYNC_COMPILATION=0 --pre-js ${pre_js})
  set_target_properties(${name}_node PROPERTIES OUTPUT_NAME ${name}
                        RUNTIME_OUTPUT_DIRECTORY ${TABLO_NODE_DIR})
  add_dependencies(${name}_node run_data)
endfunction()

add_web_program(Tablo2 tablo2_web.cpp tablo2_edition
                tblogo.bmp tennisball.wav aufschlag.wav bande.wav lachen.wav groan2.wav)
add_web_program(Tablo tablo_web.cpp tablo_edition)

# The page itself.
set(page_files index.html page.js page.css online.js online.css)
foreach(file IN LISTS page_files)
  configure_file(${web_dir}/site/${file} ${TABLO_SITE_DIR}/${file} COPYONLY)
endforeach()
