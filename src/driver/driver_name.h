#pragma once
// Which driver file a run works on, and how messages name it.
#include <optional>
#include <string>
#include <vector>

#include "files/file_services.h"

namespace qor {

constexpr const char* DriverFileName = "QOR.EXE";

// Between a disk image's host path and the DOS path of a file inside it. A
// DOS path never holds it, so the last one is where the image's path ends.
constexpr const char* ImagePathSeparator = "::";

struct DriverName {
  std::string path;       // the host file opened: the driver file itself, or the disk image that holds it
  std::string problem;    // why no single file can be taken; empty when one can
  std::string innerPath;  // inside a disk image, the driver file's DOS path there; empty on the host
  FailureKind problemKind = FailureKind::Missing;  // the problem's kind, for scripts
  std::string note{};  // what was done to the file before anything read it: a save cut short undone
};

// `given` is the path the user named, "IMAGE::PATH" for a file inside a disk
// image; without one, QOR.EXE in the current folder. The host path's last
// part is matched as DOS would; a path that matches nothing is kept as given:
// opening it tells why. A file named by --file whose content is a disk image
// is searched for QOR.EXE, through `host`. A save of the file an earlier
// run did not finish is undone first (RecoverUnfinishedSave), and the name's
// note says so.
DriverName ResolveDriverName(const std::optional<std::string>& given, FileServices& host);

// Every QOR.EXE in the disk image at `imagePath`, each as the search lists
// them when it finds several: "C:\COMMTO~1\QOR.EXE (C:\Comm Tools\QOR.EXE)".
struct DriverListing {
  std::vector<std::string> files;
  std::string problem;       // "hd.img: holds no FAT volume": why none is listed; empty when some are
  std::string note{};        // as DriverName's
  std::string passedOver{};  // "hd.img: 1 folder was passed over: ...": what the list leaves out; empty when nothing
};
DriverListing ListDriverFiles(const std::string& imagePath, FileServices& host);

}  // namespace qor
