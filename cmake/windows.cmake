# The Windows console build: the Windows console platform and the Win32 file services
# behind the same seams as the terminal build, one static qor-setup.exe, and
# the manual as text (cmake/windows-packaging.cmake packs them).
enable_language(RC)

setup_folder(system/windows USES cli files screen terminal)
add_library(setup_system ALIAS setup_system_windows)

# The resources: the version information, and the manifest (UTF-8 as the
# program's code page, so that file names given on the command line reach the
# C library's calls unchanged; no elevation; the program's own version).
set(SETUP_WINDOWS_FILES ${CMAKE_BINARY_DIR}/windows)
set(SETUP_MANIFEST_FILE ${SETUP_WINDOWS_FILES}/${SETUP_PROGRAM_NAME}.manifest)
configure_file(src/system/windows/qor-setup.manifest.in ${SETUP_MANIFEST_FILE} @ONLY)
configure_file(src/system/windows/qor-setup.rc.in ${SETUP_WINDOWS_FILES}/${SETUP_PROGRAM_NAME}.rc @ONLY)
add_executable(setup src/system/windows/main.cpp ${SETUP_WINDOWS_FILES}/${SETUP_PROGRAM_NAME}.rc)
set_source_files_properties(${SETUP_WINDOWS_FILES}/${SETUP_PROGRAM_NAME}.rc PROPERTIES OBJECT_DEPENDS ${SETUP_MANIFEST_FILE})
target_link_libraries(setup PRIVATE setup_system)
set_target_properties(setup PROPERTIES OUTPUT_NAME ${SETUP_PROGRAM_NAME})
setup_warnings(setup)
# The shipped program carries no debugging symbols.
target_link_options(setup PRIVATE -s)

# The manual as a text file with Windows line ends, rendered from the man
# page without what only a terminal has.
set(SETUP_MANUAL_TEXT ${SETUP_WINDOWS_FILES}/${SETUP_MANUAL_NAME})
add_custom_command(
  OUTPUT ${SETUP_MANUAL_TEXT}
  COMMAND ${CMAKE_COMMAND} -DPAGE=${CMAKE_SOURCE_DIR}/man/${SETUP_PROGRAM_NAME}.1 -DOUT=${SETUP_MANUAL_TEXT}
          -P ${CMAKE_SOURCE_DIR}/cmake/render-manual.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/man/${SETUP_PROGRAM_NAME}.1 ${CMAKE_SOURCE_DIR}/cmake/render-manual.cmake
  COMMENT "Rendering the manual as text")
add_custom_target(setup_manual ALL DEPENDS ${SETUP_MANUAL_TEXT})
