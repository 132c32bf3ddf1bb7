#pragma once
// What the program's loops share: the driver file being edited and the screen
// it is edited on.
#include <string>

#include "driver/driver_file.h"
#include "screen/screen.h"

namespace qor {

struct Context : DriverFile {
  Context(Screen& s, FileServices& f, DriverName name) : DriverFile(f, std::move(name)), screen(s) {}
  Context(Screen& s, FileServices& f, std::string path) : DriverFile(f, std::move(path)), screen(s) {}

  Screen& screen;
  std::string failure;  // after a failed load or save: the file's name and why, in plain words
};

}  // namespace qor
