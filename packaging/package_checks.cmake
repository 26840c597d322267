# Read by cpack while it makes a package: a Debian package belongs below /usr, with the
# programs in /usr/games; a build configured otherwise still packs, with a warning.
if(CPACK_GENERATOR STREQUAL "DEB" AND
   NOT (CPACK_PACKAGING_INSTALL_PREFIX STREQUAL "/usr" AND CPACK_TABLO_PROGRAM_DIR STREQUAL "games"))
  message(WARNING "A Debian package wants a build configured with "
                  "-DCMAKE_INSTALL_PREFIX=/usr -DTABLO_PROGRAM_DIR=games; this one has "
                  "${CPACK_PACKAGING_INSTALL_PREFIX} and ${CPACK_TABLO_PROGRAM_DIR}.")
endif()
