#pragma once
// The driver files inside a disk image the page opened, for the page to
// offer a choice where there are several.
#include <string>
#include <vector>

#include "files/file_services.h"

namespace qor {

// Each QOR.EXE in the image at `path`, as the DOS path that reaches it (the
// page names the one chosen as IMAGE::PATH); none for a file that is not a
// disk image, or one that cannot be searched (the run on it says why).
std::vector<std::string> DriversInImage(FileServices& files, const std::string& path);

}  // namespace qor
