# Warnings are set on each of the project's own targets, never globally, so
# that nothing built from outside (GoogleTest in the Windows build) is held to
# them. The test builds turn them into errors (SETUP_WERROR), so a warning
# cannot land unnoticed; a packager's build on a newer compiler only warns.
option(SETUP_WERROR "Treat the project's compiler warnings as errors" OFF)

function(setup_warnings)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${SETUP_WERROR}>:-Werror>)
  endforeach()
endfunction()
