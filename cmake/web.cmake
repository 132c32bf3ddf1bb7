# The web edition: the same program compiled to WebAssembly, its terminal the
# page's and its files the browser's (tools/build-web builds it with the page).
# The program's loops wait for keys as they do natively: Asyncify lets such a
# wait hand control back to the page until a key arrives.
setup_folder(system/web USES cli disk_image driver files screen terminal text)
add_library(setup_system ALIAS setup_system_web)

add_executable(setup src/system/web/main.cpp)
target_link_libraries(setup PRIVATE setup_system)
set_target_properties(setup PROPERTIES OUTPUT_NAME ${SETUP_PROGRAM_NAME})
setup_warnings(setup)
target_link_options(setup PRIVATE
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536
  -sALLOW_MEMORY_GROWTH -sMODULARIZE -sEXPORT_NAME=createSetupModule
  -sENVIRONMENT=web -sINVOKE_RUN=0 -sEXIT_RUNTIME=1
  "-sEXPORTED_RUNTIME_METHODS=['callMain']")
