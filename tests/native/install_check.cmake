# Installs the build into PREFIX and checks what a desktop needs is there:
# cmake -DBUILD=... -DPREFIX=... -DWITH_PROGRAM=ON|OFF -P install_check.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(expected
  share/applications/picmoor.desktop
  share/icons/hicolor/scalable/apps/picmoor.svg
  share/icons/hicolor/48x48/apps/picmoor.png)
if(WITH_PROGRAM)
  # The example configuration lies beside the executable, where it is read.
  list(APPEND expected bin/picmoor bin/picmoor.cfg)
endif()
foreach(path IN LISTS expected)
  if(NOT EXISTS ${PREFIX}/${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()

file(READ ${PREFIX}/share/applications/picmoor.desktop entry)
foreach(line "[Desktop Entry]" "Type=Application" "Name=Picmoor" "Exec=picmoor %f" "Icon=picmoor")
  string(FIND "${entry}" "${line}" at)
  if(at LESS 0)
    message(FATAL_ERROR "the desktop entry lacks \"${line}\"")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
