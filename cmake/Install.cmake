# What `cmake --install` puts on the system beside the executable and its
# example configuration (installed with the program's target): the desktop's
# menu entry and the icon it shows, where desktops look for them.
include(GNUInstallDirs)

install(FILES ${PROJECT_SOURCE_DIR}/packaging/picmoor.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/picmoor.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/picmoor-48.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps RENAME picmoor.png)
