# Install rules. The program folder (korvane, korvane-plugin-runner, Grouplink.so) is
# read-only under /usr/lib/korvane and /usr/bin/korvane links to it; korvanectl is in /usr/bin.
# The shipped lists go to /usr/share/korvane/Lists, whence the program seeds its lists folder
# /var/lib/korvane/Lists. The unit is the one -install writes, filled with these paths.
set(KORVANE_UNIT_DIR "/lib/systemd/system" CACHE PATH "Where Korvane.service is installed")
set(KORVANE_STATE_DIR "/var/lib/korvane")  # the machine hive's folder, StateDirectory=korvane
set(KORVANE_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package)

if(TARGET korvane)
  install(TARGETS korvane korvane-plugin-runner RUNTIME DESTINATION ${KORVANE_INSTALL_PROGRAMDIR})
  # Loaded with dlopen, never run: no execute bit.
  install(TARGETS Grouplink LIBRARY DESTINATION ${KORVANE_INSTALL_PROGRAMDIR}
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  file(RELATIVE_PATH KORVANE_LINK_TARGET ${CMAKE_INSTALL_FULL_BINDIR}
    ${KORVANE_INSTALL_PROGRAMDIR}/korvane)
  file(MAKE_DIRECTORY ${KORVANE_PACKAGE_DIR}/bin)
  file(CREATE_LINK ${KORVANE_LINK_TARGET} ${KORVANE_PACKAGE_DIR}/bin/korvane SYMBOLIC)
  install(FILES ${KORVANE_PACKAGE_DIR}/bin/korvane DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET korvanectl)
  install(TARGETS korvanectl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(DIRECTORY data/Lists/ DESTINATION ${KORVANE_INSTALL_LISTSDIR})

file(READ ${CMAKE_SOURCE_DIR}/data/Korvane.service.in KORVANE_UNIT_TEXT)
string(REPLACE "{program}" "${KORVANE_INSTALL_PROGRAMDIR}/korvane" KORVANE_UNIT_TEXT
  "${KORVANE_UNIT_TEXT}")
string(REPLACE "{lists}" "-${KORVANE_STATE_DIR}/Lists" KORVANE_UNIT_TEXT "${KORVANE_UNIT_TEXT}")
file(WRITE ${KORVANE_PACKAGE_DIR}/Korvane.service "${KORVANE_UNIT_TEXT}")
install(FILES ${KORVANE_PACKAGE_DIR}/Korvane.service DESTINATION ${KORVANE_UNIT_DIR})

install(FILES data/example.korvane.Korvane.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/example.korvane.Korvane.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES data/korvane.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

if(SCDOC)
  install(FILES ${CMAKE_BINARY_DIR}/man/korvane.1.gz ${CMAKE_BINARY_DIR}/man/korvanectl.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The licence in Debian's form, and the package's changelog, compressed as Debian wants.
set(KORVANE_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/korvane)
execute_process(COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/packaging/debian/changelog
  OUTPUT_FILE ${KORVANE_PACKAGE_DIR}/changelog.Debian.gz COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/packaging/debian/changelog ${CMAKE_SOURCE_DIR}/data/Korvane.service.in)
install(FILES packaging/debian/copyright ${KORVANE_PACKAGE_DIR}/changelog.Debian.gz
  DESTINATION ${KORVANE_DOC_DIR})
