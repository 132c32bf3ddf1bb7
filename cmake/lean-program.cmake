# The terminal program's resident size and start-up time. The kernel maps a
# program's code 64 KiB at a time around each page first used, so code the
# full-screen run never calls still costs memory, and a page fault, wherever
# it lies between code the run does call. So the link:
#   - drops what nothing calls (above all the C++ runtime's locale and stream
#     code, which std::filesystem and the exceptions would otherwise bring);
#   - packs the relative relocations, which take a whole segment otherwise;
#   - resolves the library calls at start, so that no lazy look-up grows the
#     stack later (and the relocated tables are read-only from then on);
#   - gathers the code the screens never run after the rest (cold-text.ld);
#   - with SETUP_STATIC_RUNTIME, takes the terminfo library in as it does the
#     C++ runtime: the few functions used instead of a whole shared library
#     mapped and relocated at every start.
# Each step is taken only where the toolchain offers it; without one the
# program is the same, only larger. The sanitizer builds keep their own link.
include(CheckLinkerFlag)

function(setup_lean_program target)
  if(SETUP_SANITIZE)
    return()
  endif()
  foreach(flag -Wl,--gc-sections -Wl,-z,pack-relative-relocs -Wl,-z,now
               -Wl,-T,${CMAKE_SOURCE_DIR}/cmake/cold-text.ld)
    string(MAKE_C_IDENTIFIER "SETUP_LINKER_TAKES${flag}" known)
    check_linker_flag(CXX "${flag}" ${known})
    if(${known})
      target_link_options(${target} PRIVATE ${flag})
    endif()
  endforeach()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/cold-text.ld)
  if(SETUP_STATIC_RUNTIME)
    # Before the shared library on the link line, so the linker takes the
    # functions from here and leaves the shared one out.
    find_library(SETUP_TERMINFO_ARCHIVE NAMES libtinfo.a HINTS ${NCURSESW_LIBRARY_DIRS})
    if(SETUP_TERMINFO_ARCHIVE)
      target_link_libraries(${target} PRIVATE ${SETUP_TERMINFO_ARCHIVE})
    endif()
  endif()
endfunction()
