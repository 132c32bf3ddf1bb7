#pragma once
// One driver file as the load and the save see it: where it is, the file
// services that reach its bytes, and the configuration block taken from it.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "driver/config_block.h"
#include "driver/driver_name.h"
#include "driver/file_services.h"

namespace qor {

struct DriverFile {
  DriverFile(FileServices& f, DriverName name)
      : files(f), driverPath(std::move(name.path)), driverProblem(std::move(name.problem)) {}
  DriverFile(FileServices& f, std::string path) : DriverFile(f, DriverName{std::move(path), ""}) {}

  std::reference_wrapper<FileServices> files;
  std::string driverPath;                       // the driver file, already resolved
  std::string driverProblem;                    // why no single driver file could be taken: the load fails at its open
  std::string displayName = DriverFileName;     // how the progress lines name the file
  OpenMode loadMode = OpenMode::ReadForChange;  // Read when nothing will be saved
  ConfigBlock block{};                          // once loaded, the file's block with the user's changes
  int64_t BlockOffset = 0;                      // where the block starts in the driver file
  std::array<uint8_t, ConfigBlockSize> loadedBytes{};  // the block as the load read it
};

}  // namespace qor
