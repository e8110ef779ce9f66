# The Debian package of this build: cpack -G DEB (or the target "package"), korvane_<version>_<arch>.deb.
# Dependencies are computed from the binaries by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvane)
set(CPACK_PACKAGE_VENDOR "The Korvane developers")
set(CPACK_PACKAGE_CONTACT "The Korvane developers <developers@korvane.example>")
set(CPACK_PACKAGE_VERSION 1.2b)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "switch foreign IPv4 traffic off and on")
# The long description; cpack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Korvane is for users of a provider connected to the Tarvel internet exchange.
While its wall is activated, only the exchange's networks, the user's white
list and a few protected destinations are routed through the provider's
gateway; foreign traffic is cut off by rewriting the routing table.
.
It keeps the exchange's subnet list current by download, keeps a white and a
black list, and tells its plug-ins of every switch; the plug-in Grouplink
copies the list into an address group of a traffic meter's filter set. It runs
as the system service Korvane; each user's session shows its tray icon.")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://korvane.example/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# groupadd in postinst. Recommended: the service manager; Qt's own Russian texts for its
# buttons and dialogs; Qt's SVG icon engine, which draws the window icon from the theme.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "passwd")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "systemd, qt6-translations-l10n, libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_SOURCE_DIR}/packaging/debian/postinst
  ${CMAKE_SOURCE_DIR}/packaging/debian/prerm
  ${CMAKE_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# The unit and the lists have absolute destinations: the whole tree is staged under DESTDIR.
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_OUTPUT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackConfig.cmake)
include(CPack)
