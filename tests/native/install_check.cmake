# Installs the build into PREFIX and checks what a desktop needs is there:
# cmake -DBUILD=... -DPREFIX=... -DWITH_PROGRAM=ON|OFF -P install_check.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(expected
  share/applications/picmoor.desktop
  share/metainfo/io.github.picmoor.Picmoor.metainfo.xml
  share/man/man1/picmoor.1
  share/icons/hicolor/scalable/apps/picmoor.svg)
foreach(size 16 22 24 32 48 64 128 256)
  list(APPEND expected share/icons/hicolor/${size}x${size}/apps/picmoor.png)
endforeach()
if(WITH_PROGRAM)
  list(APPEND expected lib/picmoor/picmoor bin/picmoor etc/picmoor/picmoor.cfg)
endif()
foreach(path IN LISTS expected)
  if(NOT EXISTS ${PREFIX}/${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
if(WITH_PROGRAM)
  # The configuration is read beside the executable: there a link leads to
  # the system-wide file, as bin/picmoor leads to the executable.
  file(READ_SYMLINK ${PREFIX}/lib/picmoor/picmoor.cfg beside)
  file(READ_SYMLINK ${PREFIX}/bin/picmoor program)
  if(NOT beside STREQUAL "${PREFIX}/etc/picmoor/picmoor.cfg" OR NOT program STREQUAL "../lib/picmoor/picmoor")
    message(FATAL_ERROR "links: lib/picmoor/picmoor.cfg -> ${beside}, bin/picmoor -> ${program}")
  endif()
endif()

file(READ ${PREFIX}/share/applications/picmoor.desktop entry)
foreach(line "[Desktop Entry]" "Type=Application" "Name=Picmoor" "Exec=picmoor %f" "Icon=picmoor"
             "MimeType=inode/directory;image/bmp;image/jpeg;")
  string(FIND "${entry}" "${line}" at)
  if(at LESS 0)
    message(FATAL_ERROR "the desktop entry lacks \"${line}\"")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
