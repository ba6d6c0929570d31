# systemd units, the manual page and the Debian package (cpack -G DEB in the
# build folder), with the tests that check them. Included by the top-level
# CMakeLists.txt after the program's own install rules.

include(GNUInstallDirs)

set(CORVINET_PACKAGING_DIR ${CMAKE_CURRENT_BINARY_DIR}/packaging)

# The units name the program by its full installed path, which is known only
# when installing: cpack installs under /usr whatever the build's prefix, and
# `cmake --install --prefix` may move it anywhere.
if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
  set(corvinet_program "${CMAKE_INSTALL_BINDIR}/corvinet")
else()
  set(corvinet_program "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/corvinet")
endif()
foreach(unit_file user/corvinet.service system/corvinet.service system/corvinet@.service)
  get_filename_component(kind ${unit_file} DIRECTORY)
  # Made in a folder of its own per destination: the tests install into
  # several places at once from the same build folder.
  install(CODE "
    set(CORVINET_PROGRAM \"${corvinet_program}\")
    string(MD5 destination \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    set(unit \"${CORVINET_PACKAGING_DIR}/units-\${destination}/${unit_file}\")
    configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/res/systemd/${unit_file}.in\" \"\${unit}\" @ONLY)
    # Not CMAKE_INSTALL_LIBDIR: units stay in lib/ on multiarch systems too.
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/${kind}\" TYPE FILE FILES \"\${unit}\"
         PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    file(REMOVE_RECURSE \"${CORVINET_PACKAGING_DIR}/units-\${destination}\")" COMPONENT program)
endforeach()

# Manual pages are installed compressed, as Debian keeps them.
configure_file(res/corvinet.1.in ${CORVINET_PACKAGING_DIR}/corvinet.1 @ONLY)
execute_process(COMMAND gzip -9 -n -c
                INPUT_FILE ${CORVINET_PACKAGING_DIR}/corvinet.1
                OUTPUT_FILE ${CORVINET_PACKAGING_DIR}/corvinet.1.gz
                RESULT_VARIABLE gzip_status)
if(NOT gzip_status EQUAL 0)
  message(FATAL_ERROR "Could not compress the manual page: ${gzip_status}")
endif()
install(FILES ${CORVINET_PACKAGING_DIR}/corvinet.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)

# Who answers for the packages: the project's own address belongs here (-D
# on the cmake line); LICENSE holds the terms.
set(CORVINET_MAINTAINER "Dynamic Corvinet maintainers <maintainers@corvinet.example>"
    CACHE STRING "The packages' maintainer, Name <address>")
set(CORVINET_SOURCE_URL "https://corvinet.example/" CACHE STRING "Where the source is published")
string(REGEX REPLACE "/+$" "" corvinet_source_base "${CORVINET_SOURCE_URL}")
set(CORVINET_SCREENSHOT_URL "${corvinet_source_base}/docs" CACHE STRING
    "Where docs/dialog.png and docs/settings.png are published, for the software centre")

# The terms as the copyright file holds them: LICENSE from its first
# paragraph on (its title and copyright line are fields there), one space in
# front of each line and a dot for each empty one.
file(READ LICENSE corvinet_licence)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE)
string(FIND "${corvinet_licence}" "Permission is hereby granted" corvinet_terms_start)
if(corvinet_terms_start LESS 0)
  message(FATAL_ERROR "LICENSE does not hold the MIT terms the copyright file names")
endif()
string(SUBSTRING "${corvinet_licence}" ${corvinet_terms_start} -1 CORVINET_LICENSE_TERMS)
string(STRIP "${CORVINET_LICENSE_TERMS}" CORVINET_LICENSE_TERMS)
string(REPLACE "\n\n" "\n.\n" CORVINET_LICENSE_TERMS "${CORVINET_LICENSE_TERMS}")
string(REPLACE "\n" "\n " CORVINET_LICENSE_TERMS " ${CORVINET_LICENSE_TERMS}")

# The documentation every Debian package carries, the same for both: the
# copyright in the machine-readable format and the changelog of a native package.
configure_file(res/debian/copyright.in ${CORVINET_PACKAGING_DIR}/copyright @ONLY)
configure_file(res/debian/changelog.in ${CORVINET_PACKAGING_DIR}/changelog @ONLY)
execute_process(COMMAND gzip -9 -n -c
                INPUT_FILE ${CORVINET_PACKAGING_DIR}/changelog
                OUTPUT_FILE ${CORVINET_PACKAGING_DIR}/changelog.gz
                RESULT_VARIABLE gzip_status)
if(NOT gzip_status EQUAL 0)
  message(FATAL_ERROR "Could not compress the changelog: ${gzip_status}")
endif()
foreach(component program window)
  set(package corvinet)
  if(component STREQUAL window)
    set(package corvinet-window)
  endif()
  install(FILES ${CORVINET_PACKAGING_DIR}/copyright ${CORVINET_PACKAGING_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ COMPONENT ${component})
endforeach()
# A config.ini to start from; corvinet --set writes the real one.
install(FILES res/debian/config.ini DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/corvinet/examples
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ COMPONENT program)
# The window's menu entry and its software-centre entry, named after the
# application id; the icons are installed under it too (CMakeLists.txt).
configure_file(res/corvinet.desktop.in ${CORVINET_PACKAGING_DIR}/${CORVINET_APP_ID}.desktop @ONLY)
configure_file(res/corvinet.metainfo.xml.in ${CORVINET_PACKAGING_DIR}/${CORVINET_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CORVINET_PACKAGING_DIR}/${CORVINET_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ COMPONENT window)
install(FILES ${CORVINET_PACKAGING_DIR}/${CORVINET_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ COMPONENT window)
install(FILES res/debian/corvinet-window.lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME corvinet-window PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ COMPONENT window)

# Installing and packaging take the build as it is and never start building
# (every test and benchmark) themselves: build first, then cpack.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# Two packages from one build: a server takes "corvinet" alone and gets no Qt.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program window)
set(CPACK_COMPONENT_WINDOW_DEPENDS program)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_PACKAGE_NAME corvinet)
set(CPACK_PACKAGE_VENDOR "Dynamic Corvinet")
set(CPACK_PACKAGE_CONTACT "${CORVINET_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CORVINET_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME corvinet)
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION "keeps DNS zones at a web-form hosting service at the external IPv4 address
Dynamic Corvinet keeps the address (A) records of DNS zones at a web-form
DNS-hosting service that offers no update API pointing at the computer's
external IPv4 address. This package holds the program without a window: it
runs as a user or system service (systemd units included, one instance per
account with corvinet@.service) or from cron, and its settings are written
with corvinet --set. The window is in the package corvinet-window.")
# The CA store for https:// hosts, loaded by libcurl at run time.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_RECOMMENDS "ca-certificates")
# The units' maintainer scripts, as debhelper writes them. They call
# deb-systemd-helper and deb-systemd-invoke: an essential package, named
# for the version that reaches the users' service managers, as debhelper
# names it; shlibdeps adds the libraries.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_SOURCE_DIR}/res/debian/postinst ${CMAKE_CURRENT_SOURCE_DIR}/res/debian/prerm
    ${CMAKE_CURRENT_SOURCE_DIR}/res/debian/postrm)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS "init-system-helpers (>= 1.61~)")
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SUGGESTS "corvinet-window")
set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME corvinet-window)
set(CPACK_DEBIAN_WINDOW_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_WINDOW_DESCRIPTION "window and tray icon for Dynamic Corvinet
The window of Dynamic Corvinet, the program that keeps the address (A)
records of DNS zones at a web-form DNS-hosting service pointing at the
computer's external IPv4 address: the settings form, the operation log, a
tray icon with balloons, the desktop menu entry, the icons and the entry
software centres show.")
# Loaded by Qt at run time, so shlibdeps cannot see them: the display
# plugins and the SVG icon.
set(CPACK_DEBIAN_WINDOW_PACKAGE_RECOMMENDS "qt6-qpa-plugins, libqt6svg6")
set(CPACK_STRIP_FILES ON)
# The units are made while installing and must see the package's own prefix.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)

if(CORVINET_TESTS)
  # Each of these exits 77 when the tool it needs is missing here.
  add_test(NAME desktop_entries_valid
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/packaging/desktop_entries.sh
                   ${CORVINET_PACKAGING_DIR}/${CORVINET_APP_ID}.desktop $<TARGET_FILE:corvinet>)
  add_test(NAME software_centre_entry
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/packaging/software_centre.sh ${CMAKE_CURRENT_BINARY_DIR}
                   $<TARGET_FILE:corvinet> ${CMAKE_CURRENT_SOURCE_DIR}/docs)
  add_test(NAME maintainer_scripts
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/packaging/maintainer_scripts.sh
                   ${CMAKE_CURRENT_SOURCE_DIR}/res/debian)
  add_test(NAME manual_page_renders
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/packaging/manual_page.sh ${CORVINET_PACKAGING_DIR}/corvinet.1
                   $<TARGET_FILE:corvinet>)
  add_test(NAME systemd_units_verify
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/packaging/systemd_units.sh ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(desktop_entries_valid software_centre_entry maintainer_scripts manual_page_renders
                       systemd_units_verify PROPERTIES SKIP_RETURN_CODE 77)
  # A sanitized build would package its sanitizer runtimes as dependencies.
  if(NOT CORVINET_SANITIZE AND NOT CORVINET_FUZZ)
    add_test(NAME debian_package
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/packaging/debian_package.sh ${CMAKE_CURRENT_BINARY_DIR}
                     ${PROJECT_VERSION} ${CORVINET_APP_ID})
    set_tests_properties(debian_package PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
  endif()
endif()
