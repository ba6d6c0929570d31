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
    file(REMOVE_RECURSE \"${CORVINET_PACKAGING_DIR}/units-\${destination}\")")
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
install(FILES ${CORVINET_PACKAGING_DIR}/corvinet.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvinet)
set(CPACK_PACKAGE_VENDOR "Dynamic Corvinet")
set(CPACK_PACKAGE_CONTACT "Dynamic Corvinet developers <corvinet@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keeps DNS zones at a web-form hosting service at the external IPv4 address")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "keeps DNS zones at a web-form hosting service at the external IPv4 address
Dynamic Corvinet keeps the address (A) records of DNS zones at a web-form
DNS-hosting service that offers no update API pointing at the computer's
external IPv4 address. It runs as a window with a tray icon, or without a
display as a user or system service (systemd units included) or from cron.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded by Qt and libcurl at run time, so shlibdeps cannot see them: the
# window's display plugins, the SVG icon, the CA store for https:// hosts.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-qpa-plugins, libqt6svg6, ca-certificates")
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
                   ${CMAKE_CURRENT_SOURCE_DIR}/res/corvinet.desktop $<TARGET_FILE:corvinet>)
  add_test(NAME manual_page_renders
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/packaging/manual_page.sh ${CORVINET_PACKAGING_DIR}/corvinet.1
                   $<TARGET_FILE:corvinet>)
  add_test(NAME systemd_units_verify
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/packaging/systemd_units.sh ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(desktop_entries_valid manual_page_renders systemd_units_verify
                       PROPERTIES SKIP_RETURN_CODE 77)
  # A sanitized build would package its sanitizer runtimes as dependencies.
  if(NOT CORVINET_SANITIZE AND NOT CORVINET_FUZZ)
    add_test(NAME debian_package
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/packaging/debian_package.sh ${CMAKE_CURRENT_BINARY_DIR}
                     ${PROJECT_VERSION})
    set_tests_properties(debian_package PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
  endif()
endif()
