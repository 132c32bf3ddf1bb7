/* Code the full-screen run on a driver file does not execute, placed after
   the code it does, so that the pages the run maps hold little else (see
   lean-program.cmake): the parts of functions the compiler judged unlikely
   and the exit-only code; the command line's settings forms (text, JSON and
   the files they come from) and its results; the disk image reader, used
   only for a file inside an image; and the C++ runtime's file-system library, name
   demangler (for an uncaught exception's message) and unwinder (run once an
   exception is thrown, which ends a run). A file named here that is renamed
   costs only memory, never correctness: its code then stays with the rest.
   Inline functions the C++ library instantiates stay where the linker put
   them, since the screens may share them. */
SECTIONS
{
  .text.cold :
  {
    *(.text.unlikely .text.*_unlikely .text.unlikely.*)
    *(.text.exit .text.exit.*)
    *settings_command.cpp.o(.text .text._ZN3qor* .text._ZNK3qor* .text.*nlohmann*)
    *file_result.cpp.o(.text .text._ZN3qor* .text._ZNK3qor* .text.*nlohmann*)
    *driver_list.cpp.o(.text .text._ZN3qor* .text._ZNK3qor* .text.*nlohmann*)
    *input_files.cpp.o(.text .text._ZN3qor* .text._ZNK3qor* .text.*nlohmann*)
    *settings_reading.cpp.o(.text .text._ZN3qor* .text._ZNK3qor* .text.*nlohmann*)
    *settings_json.cpp.o(.text .text._ZN3qor* .text._ZNK3qor* .text.*nlohmann*)
    *setting_parsing.cpp.o(.text .text._ZN3qor* .text._ZNK3qor* .text.*nlohmann*)
    *setting_formats.cpp.o(.text .text._ZN3qor* .text._ZNK3qor* .text.*nlohmann*)
    *setting_names.cpp.o(.text .text._ZN3qor* .text._ZNK3qor* .text.*nlohmann*)
    *input_text.cpp.o(.text .text._ZN3qor* .text._ZNK3qor* .text.*nlohmann*)
    *quoted.cpp.o(.text .text._ZN3qor* .text._ZNK3qor* .text.*nlohmann*)
    *disk_image.cpp.o(.text .text._ZN3qor* .text._ZNK3qor*)
    *image_*.cpp.o(.text .text._ZN3qor* .text._ZNK3qor*)
    *partition_table.cpp.o(.text .text._ZN3qor* .text._ZNK3qor*)
    *fat_*.cpp.o(.text .text._ZN3qor* .text._ZNK3qor*)
    *dos_path.cpp.o(.text .text._ZN3qor* .text._ZNK3qor*)
    *opened_image.cpp.o(.text .text._ZN3qor* .text._ZNK3qor*)
    *virtual_disk.cpp.o(.text .text._ZN3qor* .text._ZNK3qor*)
    *cluster_claims.cpp.o(.text .text._ZN3qor* .text._ZNK3qor*)
    *folder_walk.cpp.o(.text .text._ZN3qor* .text._ZNK3qor*)
    *libstdc++.a:fs_*.o(.text .text.*)
    *libstdc++.a:cp-demangle.o(.text .text.*)
    *libgcc_eh.a:unwind-dw2*.o(.text .text.*)
  }
}
INSERT AFTER .text;
