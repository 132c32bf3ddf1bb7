#pragma once
// A path inside the image as the user gives it: "C:\COMM\QOR.EXE",
// "\COMM\QOR.EXE" or "/comm/qor.exe", and how names in it match a folder's
// entries.
#include <string>
#include <string_view>
#include <vector>

#include "disk_image/fat_directory.h"

namespace qor::image {

struct DosPath {
  std::string drive;  // "C:", or empty for the image's only or first volume
  std::vector<std::string> names;
};

DosPath ParseDosPath(std::string_view text);

// Whether `name` is the entry's 8.3 name or its long name, ignoring the
// case of ASCII letters.
bool NamedBy(const DirEntry& entry, std::string_view name);

// The entries of one folder that `name` reaches, ignoring the case of ASCII
// letters: those whose 8.3 name it is, as DOS opens a file by its 8.3 name;
// only when there is none, those whose long name it is.
std::vector<DirEntry> EntriesNamed(const std::vector<DirEntry>& entries, std::string_view name);

}  // namespace qor::image
