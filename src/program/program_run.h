#pragma once
// What one full-screen run works on: the screen, the driver file that the
// load fills and the save writes back, and why a file step failed.
#include <string>
#include <utility>

#include "driver/driver_file.h"
#include "screen/screen.h"

namespace qor {

struct ProgramRun {
  ProgramRun(Screen& s, FileServices& f, DriverName name) : screen(s), driver(f, std::move(name)) {}
  ProgramRun(Screen& s, FileServices& f, std::string path) : screen(s), driver(f, std::move(path)) {}

  Screen& screen;
  DriverFile driver;    // its block is the one the editors change
  std::string failure;  // after a failed load or save: the file's name and why, in plain words
};

}  // namespace qor
