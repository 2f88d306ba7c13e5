# The program Picmoor: app/ browser/ loader/ preview/ actions/ config/ resources/.
# Everything but the entry function goes into picmoor_program, so that tests
# and benchmarks can run the program's procedures in-process.
set(picmoor_program_dirs app browser loader preview actions config)
set(picmoor_program_sources "")
foreach(dir IN LISTS picmoor_program_dirs)
  file(GLOB dir_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
  list(APPEND picmoor_program_sources ${dir_sources})
endforeach()
list(REMOVE_ITEM picmoor_program_sources ${PROJECT_SOURCE_DIR}/app/main.cpp)

add_library(picmoor_program STATIC ${picmoor_program_sources})
set_source_files_properties(${PROJECT_SOURCE_DIR}/app/command_line.cpp PROPERTIES
  COMPILE_DEFINITIONS PICMOOR_VERSION="${PROJECT_VERSION}")
target_include_directories(picmoor_program PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(picmoor_program PUBLIC platform platform_headers Threads::Threads)

add_executable(picmoor ${PROJECT_SOURCE_DIR}/app/main.cpp)
target_link_libraries(picmoor PRIVATE picmoor_program)
picmoor_add_resources(picmoor
  1:100:resources/icon.ptr
  1:120:resources/drag.ptr
  1:121:resources/canvas.ptr
  3:130:resources/popup.menu)

# The example configuration beside the built executable (cmake/Install.cmake
# installs both).
configure_file(${PROJECT_SOURCE_DIR}/picmoor.cfg ${CMAKE_CURRENT_BINARY_DIR}/picmoor.cfg COPYONLY)
