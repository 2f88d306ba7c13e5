# picmoor_add_resources(<target> <type>:<id>:<file> ...)
# Compiles the files into the target as the resources of its module 0 (the
# executable), found at run time by DosGetResource, WinLoadPointer and
# WinLoadMenu. Types: 1 pointer, 3 menu (formats: docs/resources.md).
function(picmoor_add_resources target)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp")
  set(files "")
  set(specs "")
  foreach(spec IN LISTS ARGN)
    string(REPLACE ":" ";" parts "${spec}")
    list(GET parts 2 file)
    get_filename_component(file "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(GET parts 0 type)
    list(GET parts 1 id)
    list(APPEND files "${file}")
    list(APPEND specs "${type}:${id}:${file}")
  endforeach()
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} "-DOUT=${out}" "-DSPECS=${specs}" -P "${PROJECT_SOURCE_DIR}/cmake/EmbedResources.cmake"
    DEPENDS ${files} "${PROJECT_SOURCE_DIR}/cmake/EmbedResources.cmake"
    COMMENT "Compiling resources of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()
