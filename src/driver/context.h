#pragma once
// What the program's loops share: the screen, the one configuration block and
// the file services it is loaded and saved through.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "driver/config_block.h"
#include "driver/driver_name.h"
#include "driver/file_services.h"
#include "screen/screen.h"

namespace qor {

struct Context {
  Context(Screen& s, FileServices& f, DriverName name)
      : screen(s), files(f), driverPath(std::move(name.path)), driverProblem(std::move(name.problem)) {}
  Context(Screen& s, FileServices& f, std::string path) : Context(s, f, DriverName{std::move(path), ""}) {}

  Screen& screen;
  std::reference_wrapper<FileServices> files;
  std::string driverPath;        // the driver file, already resolved
  std::string driverProblem;     // why no single driver file could be taken: the load fails at its open
  std::string displayName = DriverFileName;     // how the progress lines name the file
  OpenMode loadMode = OpenMode::ReadForChange;  // Read when nothing will be saved
  ConfigBlock block{};           // once loaded, the baud fields hold BaudTable positions
  int64_t BlockOffset = 0;       // where the block starts in the driver file
  std::array<uint8_t, ConfigBlockSize> loadedBytes{};  // the block as the load read it
  std::string failure;           // after a failed load or save: the file's name and why, in plain words
};

}  // namespace qor
