#pragma once
// The driver files a change works on, named on the command line or listed
// in files, one path a line, as `find` or `dir /b` write them.
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "files/file_services.h"

namespace qor {

struct DriverList {
  // Each --file as given, then each list's paths in order; one nothing (QOR.EXE
  // here) when neither names any.
  std::vector<std::optional<std::string>> files;
  std::vector<std::string> errors;  // why a list cannot be taken: then no file is
};

// Reads the --files-from lists (blank lines passed over, a line may end in
// CR LF); each is read whole before any driver file is opened.
DriverList ListDriverFiles(const CommandLine& commandLine, FileServices& host);

}  // namespace qor
