# Warnings are set on each of the project's own targets, never globally, so
# that nothing built from outside (GoogleTest in the Windows build) is held to
# them. The test builds turn them into errors (SETUP_WERROR), so a warning
# cannot land unnoticed; a packager's build on a newer compiler only warns.
option(SETUP_WERROR "Treat the project's compiler warnings as errors" OFF)
# The developer's set the test builds add: shadowed names, conversions that
# change a value's sign, declarations a definition lacks, what the standard
# does not have or deprecates.
set(SETUP_DEVELOPER_WARNINGS -Wpedantic -Wshadow -Wsign-conversion -Wmissing-declarations -Wdeprecated)
# clang-tidy's checks (.clang-tidy) beside the compiler on the same targets,
# its findings errors too under SETUP_WERROR. Off by default: it doubles the
# build's time.
option(SETUP_CLANG_TIDY "Run clang-tidy (.clang-tidy) on the project's sources as they build" OFF)
if(SETUP_CLANG_TIDY)
  find_program(SETUP_CLANG_TIDY_EXE NAMES clang-tidy REQUIRED)
  set(SETUP_CLANG_TIDY_COMMAND ${SETUP_CLANG_TIDY_EXE})
  if(SETUP_WERROR)
    list(APPEND SETUP_CLANG_TIDY_COMMAND --warnings-as-errors=*)
  endif()
endif()

function(setup_warnings)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    if(SETUP_WERROR)
      target_compile_options(${target} PRIVATE -Werror ${SETUP_DEVELOPER_WARNINGS})
    endif()
    if(SETUP_CLANG_TIDY)
      set_target_properties(${target} PROPERTIES CXX_CLANG_TIDY "${SETUP_CLANG_TIDY_COMMAND}")
    endif()
  endforeach()
endfunction()
