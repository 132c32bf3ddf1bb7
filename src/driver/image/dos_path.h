#pragma once
// A path inside the image as the user gives it: "C:\COMM\QOR.EXE",
// "\COMM\QOR.EXE" or "/comm/qor.exe", and how names in it match a folder's
// entries.
#include <string>
#include <string_view>
#include <vector>

#include "driver/image/fat_directory.h"

namespace qor::image {

struct DosPath {
  std::string drive;  // "C:", or empty for the image's only or first volume
  std::vector<std::string> names;
};

DosPath ParseDosPath(std::string_view text);

// "C:\COMM\QOR.EXE" from a drive and the names leading to the file.
std::string JoinedPath(const std::string& drive, const std::vector<std::string>& names);

// Its 8.3 name or its long name, ignoring the case of ASCII letters.
bool NameMatches(const DirEntry& entry, std::string_view name);

}  // namespace qor::image
