# Decides BUILD_TESTING from what was asked (`tablo_tests_asked`: ON, OFF or empty for
# unasked) and from whether the test packages are installed.
if(tablo_tests_asked STREQUAL "")
  find_package(GTest QUIET)
  find_package(benchmark QUIET)
  if(GTest_FOUND AND benchmark_FOUND)
    set(BUILD_TESTING ON)
  else()
    message(STATUS "Tests skipped: GoogleTest or Google Benchmark is not installed "
                   "(packages libgtest-dev and libbenchmark-dev); the programs build "
                   "without them. -DBUILD_TESTING=ON asks for the tests, -DBUILD_TESTING=OFF "
                   "leaves them out without this message.")
    set(BUILD_TESTING OFF)
  endif()
elseif(tablo_tests_asked)
  set(BUILD_TESTING ON)
  find_package(GTest)
  find_package(benchmark)
  if(NOT (GTest_FOUND AND benchmark_FOUND))
    message(FATAL_ERROR "The tests were asked for (BUILD_TESTING or TABLO_TESTS is ON), but "
                        "GoogleTest or Google Benchmark is not installed: install "
                        "libgtest-dev and libbenchmark-dev (tools/test-packages.txt), or "
                        "configure with -DBUILD_TESTING=OFF to build only the programs.")
  endif()
else()
  set(BUILD_TESTING OFF)
endif()
