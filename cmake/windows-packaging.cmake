# Packaging the Windows build (cmake/windows.cmake builds it): `cpack` makes
# the zip a Windows user downloads.
# The zip unpacks into one folder holding the program, a README for Windows
# users, the manual, the licence and NEWS as text files with Windows line
# ends, and the pictures of the screens where docs/ has them.
configure_file(packaging/windows/README.txt.in ${SETUP_WINDOWS_FILES}/README.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(LICENSE ${SETUP_WINDOWS_FILES}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(NEWS ${SETUP_WINDOWS_FILES}/NEWS.txt @ONLY NEWLINE_STYLE CRLF)
install(TARGETS setup RUNTIME DESTINATION .)
install(FILES ${SETUP_WINDOWS_FILES}/README.txt ${SETUP_MANUAL_TEXT} ${SETUP_WINDOWS_FILES}/LICENSE.txt
              ${SETUP_WINDOWS_FILES}/NEWS.txt DESTINATION .)
if(SETUP_SCREEN_PICTURES)
  install(FILES ${SETUP_SCREEN_PICTURES} DESTINATION .)
endif()
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME "${SETUP_PROGRAM_NAME}-${PROJECT_VERSION}-windows-x64")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)

# The zip as a Windows user unpacks it, and the program's resources.
if(SETUP_TESTS)
  add_test(NAME packaging.windows_zip
    COMMAND ${PYTHON3} ${CMAKE_SOURCE_DIR}/tests/packaging/check_windows_zip.py
            ${CMAKE_BINARY_DIR}/CPackConfig.cmake ${SETUP_PROGRAM_NAME} ${PROJECT_VERSION})
  set_tests_properties(packaging.windows_zip PROPERTIES TIMEOUT 300)
endif()
