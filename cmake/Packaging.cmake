# Install rules and the Debian package. `cmake --build --preset release
# --target package` makes build/release/qualven-tests_<version>_<arch>.deb.

set(QUALVEN_MAINTAINER "QUALVEN tests <qualven-tests@qualven.example>")

include(GNUInstallDirs)
# Debian keeps a package's documents under the package's name.
set(QUALVEN_DOC_DIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/qualven-tests")
set(QUALVEN_UDEV_RULES_DIR "lib/udev/rules.d" CACHE PATH
    "udev rules folder, relative to the install prefix")

install(TARGETS qualven-tests RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES app/resources/qualven-tests.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 22 24 32 48 64)
  install(FILES app/resources/icons/${size}x${size}/qualven-tests.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES scripts/udev/60-qualven-box.rules DESTINATION ${QUALVEN_UDEV_RULES_DIR})
install(FILES README.md cmake/debian/copyright DESTINATION ${QUALVEN_DOC_DIR})

# Debian wants the changelog of a native package compressed with gzip -9n.
configure_file(cmake/debian/changelog.in changelog @ONLY)
add_custom_command(
  OUTPUT changelog.gz
  COMMAND gzip -9nc changelog > changelog.gz
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${QUALVEN_DOC_DIR})

# The manual page is made from the program's own --help and --version, so
# that it never drifts from them; Debian wants it compressed with gzip -9n.
find_program(QUALVEN_HELP2MAN help2man)
if(QUALVEN_HELP2MAN)
  add_custom_command(
    OUTPUT qualven-tests.1.gz
    COMMAND ${QUALVEN_HELP2MAN} --no-info --section=1
      "--name=bench test of the QUALVEN meter interface boxes"
      "--version-string=${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}"
      --output=qualven-tests.1
      "${PROJECT_SOURCE_DIR}/cmake/help_for_manual.sh $<TARGET_FILE:qualven-tests>"
    COMMAND gzip -9nf qualven-tests.1
    DEPENDS qualven-tests ${PROJECT_SOURCE_DIR}/cmake/help_for_manual.sh
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    VERBATIM)
  add_custom_target(manual_page ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/qualven-tests.1.gz)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/qualven-tests.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(WARNING "help2man not found: no manual page (scripts/install-deps.sh installs it)")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qualven-tests)
set(CPACK_PACKAGE_VENDOR "QUALVEN")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QUALVEN_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "bench test tool for the QUALVEN meter interface boxes")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The windows' bitmap faces; the program falls back to the system's faces.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wine")
# CPack puts the summary first and indents these lines.
set(CPACK_PACKAGE_DESCRIPTION
    "Finds a QUALVEN meter interface box (an FTDI USB-serial chip) among the
attached USB devices, routes meter 1, meter 2 or no meter to its serial
line, shows the live TIC stream of French electricity meters and appends
every frame to one log file per meter and mode.

The package installs a udev rule that lets the logged-in operator and the
plugdev group switch the meter lines; reading needs the dialout group.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/postinst;${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
