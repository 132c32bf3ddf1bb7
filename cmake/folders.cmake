# One static library per folder of src/, named setup_ and the folder's path
# (slashes as underscores), each linking the folders whose headers its code
# includes. The `setup_folder(...)` lines are the one statement of the order
# of the folders: tests/folder_graph.py reads them and fails on any include
# of a folder that is not declared here, so no layer reaches upward, and the
# libraries link without a cycle.
#
#   setup_folder(FOLDER [USES FOLDER...] [SOURCES FILE...])
function(setup_folder folder)
  cmake_parse_arguments(PARSE_ARGV 1 FOLDER "" "" "USES;SOURCES")
  string(REPLACE "/" "_" target "setup_${folder}")
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  list(APPEND sources ${FOLDER_SOURCES})
  # A folder of headers alone (an interface) compiles nothing.
  set(scope PUBLIC)
  if(sources)
    add_library(${target} STATIC ${sources})
    setup_warnings(${target})
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${PROJECT_SOURCE_DIR}/src)
  foreach(used ${FOLDER_USES})
    string(REPLACE "/" "_" used_target "setup_${used}")
    target_link_libraries(${target} ${scope} ${used_target})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY SETUP_FOLDER_LIBRARIES ${target})
endfunction()

setup_folder(text)
setup_folder(files USES text)
setup_folder(pc_video)
setup_folder(pictures SOURCES ${SCREEN_IMAGES_CPP})
setup_folder(disk_image USES files text)
setup_folder(driver USES disk_image files text)
setup_folder(settings USES driver text)
setup_folder(screen USES pc_video)
setup_folder(terminal USES screen text)
setup_folder(editors USES driver pictures screen settings text)
setup_folder(program USES driver editors pc_video pictures screen)
setup_folder(cli USES driver files program screen settings terminal text)
