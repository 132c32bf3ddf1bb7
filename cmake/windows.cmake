# The Windows console build: the console platform and the Win32 file services
# behind the same seams as the terminal build, one static setup.exe, and a zip
# with the program, the README and its screen pictures, the licence and the
# manual as text.
enable_language(RC)

add_library(setup_console STATIC
  src/platform/windows/win32_console.cpp src/platform/windows/win32_file_services.cpp
  src/platform/windows/utf8_paths.cpp src/platform/windows/held_console_events.cpp)
target_link_libraries(setup_console PUBLIC setup_core)
add_library(setup_platform ALIAS setup_console)

# The manifest makes UTF-8 the program's code page, so that file names given
# on the command line reach the C library's calls unchanged.
add_executable(setup src/platform/windows/main.cpp src/platform/windows/setup.rc)
target_link_libraries(setup PRIVATE setup_console)
setup_warnings(setup_console setup)
# The shipped program carries no debugging symbols.
target_link_options(setup PRIVATE -s)

# The manual as a text file with Windows line ends.
set(SETUP_MANUAL_TEXT ${CMAKE_BINARY_DIR}/setup.txt)
add_custom_command(
  OUTPUT ${SETUP_MANUAL_TEXT}
  COMMAND ${CMAKE_COMMAND} -DPAGE=${CMAKE_SOURCE_DIR}/man/setup.1 -DOUT=${SETUP_MANUAL_TEXT}
          -P ${CMAKE_SOURCE_DIR}/cmake/render-manual.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/man/setup.1 ${CMAKE_SOURCE_DIR}/cmake/render-manual.cmake
  COMMENT "Rendering the manual as text")
add_custom_target(setup_manual ALL DEPENDS ${SETUP_MANUAL_TEXT})

install(TARGETS setup RUNTIME DESTINATION .)
install(FILES README.md ${SETUP_MANUAL_TEXT} ${SETUP_SCREEN_PICTURES} DESTINATION .)
if(EXISTS ${CMAKE_SOURCE_DIR}/LICENSE)
  install(FILES LICENSE DESTINATION .)
endif()
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME "setup-${PROJECT_VERSION}-windows-x64")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
