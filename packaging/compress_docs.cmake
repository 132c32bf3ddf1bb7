# Run by cpack on its staging tree before the tarball is made: compresses the
# manual page with gzip -9n (-n keeps name and time out, so the same sources
# give the same bytes).
if(NOT CPACK_SETUP_GZIP)
  message(FATAL_ERROR "gzip not found: the package's manual page cannot be compressed")
endif()
file(GLOB_RECURSE plain_docs ${CPACK_TEMPORARY_DIRECTORY}/*)
list(FILTER plain_docs INCLUDE REGEX "/man/man1/${CPACK_PACKAGE_NAME}\\.1$")
foreach(doc ${plain_docs})
  execute_process(COMMAND ${CPACK_SETUP_GZIP} -9nf ${doc} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${doc} failed")
  endif()
endforeach()
