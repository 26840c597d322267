# The Debian package, made by `cpack -G DEB` in a build folder. Configure that build for
# the system's prefix and Debian's folder of games:
#   -DCMAKE_INSTALL_PREFIX=/usr -DTABLO_PROGRAM_DIR=games
# so that the data folder the programs know is the one the package fills, and the programs
# lie where Debian keeps games.

set(CPACK_PACKAGE_NAME tablo)
set(CPACK_PACKAGE_VENDOR "The Tablo developers")
set(CPACK_PACKAGE_CONTACT "${TABLO_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "bat-and-ball game in the manner of table tennis")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_TABLO_PROGRAM_DIR ${TABLO_PROGRAM_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/package_checks.cmake)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link, found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Follows the summary, which is the synopsis.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A small full-screen game for one player against the computer, or a demo
in which the computer plays both bats. Two red bats return a yellow ball
across a dashed centre line; a point is scored when the ball leaves the
field past a side edge. Tablo2 shows a logo and plays sound effects; Tablo
is the older silent program. All texts are German.")

include(CPack)
