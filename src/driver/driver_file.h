#pragma once
// One driver file as the load and the save see it: where it is, the file
// services that reach its bytes, and the configuration block taken from it.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "disk_image/disk_image.h"
#include "driver/config_block.h"
#include "driver/driver_name.h"
#include "files/file_services.h"

namespace qor {

struct DriverFile {
  // `host` reaches a file on the host; a file inside a disk image is reached
  // through services over it that this driver file owns.
  DriverFile(FileServices& host, DriverName name)
      : imageFiles(name.innerPath.empty() ? nullptr : MakeImageFileServices(host, name.innerPath)),
        files(imageFiles ? *imageFiles : host),
        driverPath(std::move(name.path)),
        driverProblem(std::move(name.problem)),
        driverProblemKind(name.problemKind),
        innerPath(std::move(name.innerPath)),
        note(std::move(name.note)) {}
  DriverFile(FileServices& f, std::string path) : DriverFile(f, DriverName{std::move(path), "", ""}) {}

  // The file's full name for messages: "C:\COMM\QOR.EXE in hd.img" inside an image.
  std::string FullName() const { return innerPath.empty() ? driverPath : innerPath + " in " + driverPath; }

  std::unique_ptr<ImageFileServices>
      imageFiles;  // for a file inside a disk image; before `files`, which may refer to it
  std::reference_wrapper<FileServices> files;
  std::string driverPath;     // the driver file, already resolved; or the disk image holding it
  std::string driverProblem;  // why no single driver file could be taken: the load fails at its open
  FailureKind driverProblemKind = FailureKind::Missing;
  std::string innerPath;                               // the driver file's DOS path inside the image; empty on the host
  std::string note;                                    // as DriverName's: for the user before the load's lines
  std::string displayName = DriverFileName;            // how the progress lines name the file
  OpenMode loadMode = OpenMode::ReadForChange;         // Read when nothing will be saved
  ConfigBlock block{};                                 // once loaded, the file's block with the user's changes
  int64_t BlockOffset = 0;                             // where the block starts in the driver file
  std::array<uint8_t, ConfigBlockSize> loadedBytes{};  // the block as the load read it
};

}  // namespace qor
