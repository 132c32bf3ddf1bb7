# Installing and packaging the terminal build: `cmake --install` puts the
# program, its manual page, the shell completions and the licence under the
# prefix; `cpack` makes a portable tarball of the same tree. The Debian
# package is built the Debian way, from debian/ (dpkg-buildpackage).
include(GNUInstallDirs)
set(SETUP_PACKAGE_NAME ${SETUP_PROGRAM_NAME})
set(SETUP_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${SETUP_PACKAGE_NAME})

option(SETUP_INSTALL_STRIP "Strip the program as it is installed (off where a packager splits off the debugging symbols)" ON)
install(TARGETS setup RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(SETUP_INSTALL_STRIP AND CMAKE_STRIP)
  install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\"
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:setup>\" COMMAND_ERROR_IS_FATAL ANY)")
endif()

install(FILES completions/${SETUP_PROGRAM_NAME}.bash DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
        RENAME ${SETUP_PROGRAM_NAME})
# zsh searches vendor-completions only under /usr, where the system's packages
# put theirs; under any other prefix it searches site-functions. The prefix
# is the one of the install (cmake --install --prefix), so this is decided then.
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(zsh_completions vendor-completions)
  else()
    set(zsh_completions site-functions)
  endif()
  file(INSTALL \"${CMAKE_SOURCE_DIR}/completions/_${SETUP_PROGRAM_NAME}\"
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATAROOTDIR}/zsh/\${zsh_completions}\")")

# The licence where a system's packages keep theirs, share/doc/NAME/copyright
# (the Debian package puts debian/copyright, the same licence in the
# machine-readable form, in its place).
install(FILES LICENSE DESTINATION ${SETUP_DOC_DIR} RENAME copyright)
install(FILES NEWS ${SETUP_SCREEN_PICTURES} DESTINATION ${SETUP_DOC_DIR})
install(FILES man/${SETUP_PROGRAM_NAME}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# In the tarball the manual page is compressed, as in the system's own
# packages; an install into a prefix keeps it plain for the system's tools.
find_program(GZIP gzip)
set(CPACK_SETUP_GZIP ${GZIP})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/compress_docs.cmake)
# The tarball is the same for the same sources, with no SOURCE_DATE_EPOCH given.
find_program(GIT git)
set(CPACK_SETUP_GIT ${GIT})
set(CPACK_SETUP_SOURCE_DIR ${CMAKE_SOURCE_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/packaging/source_date.cmake)

set(CPACK_PACKAGE_NAME ${SETUP_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "the setup developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "change the defaults kept inside the QOr driver file QOR.EXE")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR TGZ)
include(CPack)

# The packages as a user gets them: their files, the program in them, and
# lintian's verdict on the Debian one.
if(SETUP_TESTS AND UNIX AND NOT SETUP_SANITIZE AND NOT SETUP_FUZZ)
  add_test(NAME packaging.tarball
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/packaging/check_tarball.sh
            ${CMAKE_BINARY_DIR}/CPackConfig.cmake ${SETUP_PACKAGE_NAME} ${PROJECT_VERSION} ${CMAKE_SOURCE_DIR})
  add_test(NAME packaging.debian
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/packaging/check_debian_package.sh
            ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/debian-package ${SETUP_PACKAGE_NAME} ${PROJECT_VERSION})
  add_test(NAME packaging.install
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/packaging/check_install.sh
            ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/install-check ${SETUP_PROGRAM_NAME})
  set_tests_properties(packaging.tarball packaging.debian packaging.install PROPERTIES
    TIMEOUT 600 SKIP_RETURN_CODE 77)
endif()
