# What `cmake --install` puts on the system, laid out as a Debian package
# wants it (tools/package builds one from it):
#   lib/picmoor/picmoor        the executable, in a folder of its own, so that
#   lib/picmoor/picmoor.cfg    the configuration beside it can be a link to
#   /etc/picmoor/picmoor.cfg   the system-wide example (PREFIX/etc/... unless
#                              PREFIX is /usr), which the administrator edits;
#   bin/picmoor                a link to the executable;
# and the desktop entry, icons, AppStream metainfo and man page where
# desktops and man look for them.
include(GNUInstallDirs)

# When the package's metainfo and man page say this version came out.
set(PICMOOR_RELEASE_DATE 2026-12-24)

# The desktop entry offers Picmoor for the types in packaging/mime-types.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/mime-types picmoor_mime_types REGEX "^[^#]")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/mime-types)
list(JOIN picmoor_mime_types ";" PICMOOR_MIME_TYPES)
set(PICMOOR_MIME_TYPES "${PICMOOR_MIME_TYPES};")
set(picmoor_desktop_files ${PROJECT_BINARY_DIR}/packaging)
configure_file(${PROJECT_SOURCE_DIR}/packaging/picmoor.desktop.in ${picmoor_desktop_files}/picmoor.desktop @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/io.github.picmoor.Picmoor.metainfo.xml.in
               ${picmoor_desktop_files}/io.github.picmoor.Picmoor.metainfo.xml @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/picmoor.1.in ${picmoor_desktop_files}/picmoor.1 @ONLY)

if(TARGET picmoor)
  install(TARGETS picmoor RUNTIME DESTINATION lib/picmoor)
  install(CODE "set(picmoor_cfg \"${PROJECT_SOURCE_DIR}/picmoor.cfg\")")
  install(CODE [[
    if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
      set(picmoor_etc /etc/picmoor)
    else()
      set(picmoor_etc ${CMAKE_INSTALL_PREFIX}/etc/picmoor)
    endif()
    file(INSTALL ${picmoor_cfg} DESTINATION ${picmoor_etc})
    file(CREATE_LINK ${picmoor_etc}/picmoor.cfg $ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/picmoor/picmoor.cfg SYMBOLIC)
    file(MAKE_DIRECTORY $ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin)
    file(CREATE_LINK ../lib/picmoor/picmoor $ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/picmoor SYMBOLIC)
  ]])
endif()

install(FILES ${picmoor_desktop_files}/picmoor.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${picmoor_desktop_files}/io.github.picmoor.Picmoor.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${picmoor_desktop_files}/picmoor.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/picmoor.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/icons/picmoor-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME picmoor.png)
endforeach()
