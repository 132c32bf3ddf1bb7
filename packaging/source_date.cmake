# Read by cpack before it packs (CPACK_PROJECT_CONFIG_FILE): the same
# sources give the same tarball, its files stamped with the time of the
# last commit unless SOURCE_DATE_EPOCH says otherwise. Outside a git
# checkout (a tree unpacked from the orig tarball, whose files carry that
# commit's time) the time of the top CMakeLists.txt stands in.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(last_commit "")
  if(CPACK_SETUP_GIT)
    execute_process(COMMAND ${CPACK_SETUP_GIT} log -1 --format=%ct WORKING_DIRECTORY ${CPACK_SETUP_SOURCE_DIR}
                    OUTPUT_VARIABLE last_commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
    if(failed)
      set(last_commit "")
    endif()
  endif()
  if(NOT last_commit)
    file(TIMESTAMP ${CPACK_SETUP_SOURCE_DIR}/CMakeLists.txt last_commit "%s" UTC)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${last_commit})
endif()
