# add_window_test(<name> <script> [<label>...] [DISPLAYS <n>] [ENVIRONMENT <variable=value>...])
#
# Registers every test method of the script's unittest classes as a test of its own,
# <name>.<method>, so that ctest runs them side by side: each one starts its own X servers
# and needs no lock. The script is found beside the calling CMakeLists.txt; adding a method
# to it reconfigures the build. Extra labels follow the script: "threaded" also runs the
# test against the ThreadSanitizer build, where any race report changes the programs' exit
# status. DISPLAYS is the number of X servers one test may hold at once (2 unless given: most
# tests run both programs side by side), for ctest's count of them when it shares out the
# numbers of TABLO_TEST_DISPLAYS; a test then runs no more of its cases at once than these
# hold, and fails at once on a server more. ENVIRONMENT adds variables to the ones every
# window test gets.
function(add_window_test name script)
  cmake_parse_arguments(PARSE_ARGV 2 window "" "DISPLAYS" "ENVIRONMENT")
  if(NOT window_DISPLAYS)
    set(window_DISPLAYS 2)
  endif()
  cmake_path(ABSOLUTE_PATH script BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script})
  set(environment
      "TABLO_RUN_DIR=${TABLO_RUN_DIR}" "TABLO_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
      "PYTHONPATH=${PROJECT_SOURCE_DIR}/tests/window" "PYTHONDONTWRITEBYTECODE=1"
      "TABLO_SANITIZE=${TABLO_SANITIZE}"
      ${window_ENVIRONMENT})
  file(STRINGS ${script} lines REGEX "^(class [A-Za-z0-9_]+\\(|    def test_[A-Za-z0-9_]+\\()")
  set(labels window ${window_UNPARSED_ARGUMENTS})
  set(class "")
  set(methods 0)
  foreach(line IN LISTS lines)
    if(line MATCHES "^class ([A-Za-z0-9_]+)\\(")
      set(class ${CMAKE_MATCH_1})
    elseif(line MATCHES "^    def (test_[A-Za-z0-9_]+)\\(" AND NOT class STREQUAL "")
      set(method ${CMAKE_MATCH_1})
      add_test(NAME ${name}.${method}
               COMMAND Python3::Interpreter ${script} ${class}.${method})
      set_tests_properties(${name}.${method} PROPERTIES
        LABELS "${labels}"
        TIMEOUT 900
        RESOURCE_GROUPS "${window_DISPLAYS},displays:1"
        ENVIRONMENT "${environment}")
      math(EXPR methods "${methods} + 1")
    endif()
  endforeach()
  if(methods EQUAL 0)
    message(FATAL_ERROR "${script} has no test methods")
  endif()
endfunction()
