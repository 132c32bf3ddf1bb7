# Installing and packaging the terminal build: `cmake --install` puts the
# program, its manual page, the shell completions and the licence under the
# prefix; `cpack` makes a Debian package and a tarball of the same tree.
include(GNUInstallDirs)
set(SETUP_PACKAGE_NAME qor-setup)
# No address of its own yet: a reserved, undeliverable one rather than someone
# else's. A packager gives theirs with -DSETUP_PACKAGE_MAINTAINER="Name <address>".
set(SETUP_PACKAGE_MAINTAINER "QOr setup developers <maintainers@qor-setup.invalid>" CACHE STRING
    "Maintainer of the Debian package: Name <address>")
# The day of the release the project's version names (for the Debian change
# log): change the two together, and add the release to NEWS.
set(SETUP_RELEASE_DATE "Thu, 17 Dec 2026 00:00:00 +0000")
set(SETUP_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${SETUP_PACKAGE_NAME})
set(SETUP_PACKAGE_FILES ${CMAKE_BINARY_DIR}/package)

install(TARGETS setup RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES completions/setup.bash DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
        RENAME setup)
install(FILES completions/_qor_setup DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/zsh/vendor-completions)

# The licence in the machine-readable form Debian reads, made from LICENSE so
# the two cannot differ: its text indented by one blank, empty lines as " .".
file(READ LICENSE SETUP_LICENSE_TEXT)
string(REGEX REPLACE "^MIT License\n\n[^\n]*\n\n" "" SETUP_LICENSE_TEXT "${SETUP_LICENSE_TEXT}")
string(REGEX REPLACE "\n$" "" SETUP_LICENSE_TEXT "${SETUP_LICENSE_TEXT}")
string(REPLACE "\n\n" "\n.\n" SETUP_LICENSE_TEXT "${SETUP_LICENSE_TEXT}")
string(REPLACE "\n" "\n " SETUP_LICENSE_TEXT " ${SETUP_LICENSE_TEXT}")
file(WRITE ${SETUP_PACKAGE_FILES}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: setup\n\n"
  "Files: *\n"
  "Copyright: 2026 the setup developers\n"
  "License: Expat\n${SETUP_LICENSE_TEXT}\n")
install(FILES ${SETUP_PACKAGE_FILES}/copyright NEWS ${SETUP_SCREEN_PICTURES} DESTINATION ${SETUP_DOC_DIR})

install(FILES man/setup.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
configure_file(packaging/changelog.in ${SETUP_PACKAGE_FILES}/changelog @ONLY)
install(FILES ${SETUP_PACKAGE_FILES}/changelog DESTINATION ${SETUP_DOC_DIR})

# In the packages the manual page and the change log are compressed, as Debian
# wants them; an install into a prefix keeps them plain for the system's own
# tools to handle.
find_program(GZIP gzip)
set(CPACK_SETUP_GZIP ${GZIP})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/compress_docs.cmake)

set(CPACK_PACKAGE_NAME ${SETUP_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "the setup developers")
set(CPACK_PACKAGE_CONTACT ${SETUP_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "change the defaults kept inside the QOr driver file QOR.EXE")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION "setup reads the 240-byte configuration block near the end of the
serial file-transfer driver QOR.EXE, shows the driver's own full-screen setup
screens in a terminal, and writes the block back in place. A command line
shows, checks and changes every setting for scripts.")
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)

# The package as a user gets it: its files, the program in it, and lintian's verdict.
if(SETUP_TESTS AND UNIX AND NOT SETUP_SANITIZE AND NOT SETUP_FUZZ)
  add_test(NAME packaging.cpack
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/packaging/check_packages.sh
            ${CMAKE_BINARY_DIR}/CPackConfig.cmake ${SETUP_PACKAGE_NAME} ${PROJECT_VERSION}
            ${SETUP_PACKAGE_MAINTAINER})
  set_tests_properties(packaging.cpack PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
endif()
