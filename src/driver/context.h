#pragma once
// What the program's loops share: the screen, the one configuration block and
// the file services it is loaded and saved through.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "driver/config_block.h"
#include "driver/file_services.h"
#include "screen/screen.h"

namespace qor {

struct Context {
  Context(Screen& s, FileServices& f, std::string path) : screen(s), files(f), driverPath(std::move(path)) {}

  Screen& screen;
  std::reference_wrapper<FileServices> files;
  std::string driverPath;        // the driver file, already resolved
  OpenMode loadMode = OpenMode::ReadForChange;  // Read when nothing will be saved
  ConfigBlock block{};           // baud fields hold BaudTable positions between load and save
  int64_t BlockOffset = 0;       // where the block starts in the driver file
  std::array<uint8_t, ConfigBlockSize> loadedBytes{};  // the block as the load read it
};

}  // namespace qor
